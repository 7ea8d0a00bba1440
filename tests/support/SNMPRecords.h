#pragma once
// SNMPv3 message records as the tests, the benches and the fuzz target set them up:
// the security fields of one exchange, written into a record, or into the record
// that is to check the reply to it. Needs only the SNMP library (no test framework).

#include "snmpsend.h"

#include <string>

// The security side of an SNMPv3 message: level, protocols, user, the agent's engine
// and the two passwords.
struct TV3Query
{
    TV3Flags Flags = NoAuthNoPriv;
    TV3Auth Auth = AuthMD5;
    TV3Priv Priv = PrivDES;
    std::string User;
    std::string Engine;
    std::string Password = "authpass1";
    std::string PrivPassword = "privpass1";
};

// Version 3 and the fields of q; the PDU, the engine's boots and time and the
// varbinds are the caller's.
inline void SetV3(TSNMPRec& rec, const TV3Query& q)
{
    rec.Version = 3;
    rec.Flags = q.Flags;
    rec.AuthMode = q.Auth;
    rec.PrivMode = q.Priv;
    rec.UserName = q.User;
    rec.AuthEngineID = q.Engine;
    rec.Password = q.Password;
    rec.PrivPassword = q.PrivPassword;
}

// Sets reply up to check the reply to the request q describes, with the keys and
// checks the client's own record would hold.
inline void ExpectV3Reply(TSNMPRec& reply, const TV3Query& q)
{
    TSNMPRec query;
    SetV3(query, q);
    reply.ExpectReplyTo(query);
}
