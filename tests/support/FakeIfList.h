#pragma once
// The machine's interfaces as a test wants them: each address with its mask on
// a named interface. Refresh brings back the same list.

#include "IPUtil.Cross.h"

#include <initializer_list>
#include <utility>
#include <vector>

class TFakeIfList : public TCustomIfList
{
public:
    struct TAddr { const char* IfName; const char* Addr; const char* Mask; };
    explicit TFakeIfList(std::vector<TAddr> addrs) : FAddrs(std::move(addrs)) { Update(); }
    TFakeIfList(std::initializer_list<TAddr> addrs) : TFakeIfList(std::vector<TAddr>(addrs)) {}

protected:
    void Update() override
    {
        for (const TAddr& a : FAddrs)
            CreateOrGet(a.IfName).AddIPv4(StrToIPv4(a.Addr), StrToIPv4(a.Mask));
    }

private:
    std::vector<TAddr> FAddrs;
};
