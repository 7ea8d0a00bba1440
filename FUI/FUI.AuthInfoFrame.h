#pragma once
// The SNMP credentials of one device (host, version, community or SNMPv3
// user), used twice in the device editor. Choosing a version only brings its
// page to the front; the hidden page keeps its texts.

#include "Common.CmdLine.h"

#include <QWidget>

#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;

class TfmAuthInfo : public QWidget
{
    Q_OBJECT
public:
    explicit TfmAuthInfo(QWidget* parent = nullptr);

    QGroupBox* gbAuthInfo;
    QLabel* lbHostName;
    QLineEdit* edHostName;
    QLabel* lbSnmpVer;
    QComboBox* cmbSnmpVer;
    QTabWidget* tsPages;
    QWidget* tiCommunity;
    QWidget* tiPassword;
    QLabel* lbCommString;
    QLineEdit* edCommString;
    QLabel* lbSecLevel;
    QComboBox* cmbSecLevel;
    QLabel* leEncType;
    QComboBox* cmbEncType;
    QLabel* lbUserName;
    QLineEdit* edUserName;
    QLabel* lbAuthPass;
    QLineEdit* edAuthPass;
    QLabel* lbEncPass;
    QLineEdit* edEncPass;
    QLabel* lbContextName;
    QLineEdit* edContextName;

    std::string GetHostName() const;
    void SetHostName(const std::string& value);
    std::string GetCommunity() const;
    void SetCommunity(const std::string& value);
    std::string GetUserName() const;
    void SetUserName(const std::string& value);
    std::string GetAuthPass() const;
    void SetAuthPass(const std::string& value);
    std::string GetDataPass() const;
    void SetDataPass(const std::string& value);
    std::string GetContName() const;
    void SetContName(const std::string& value);
    // Combo index = enumeration value; anything outside the list is an assertion failure.
    TSNMPVersion GetVersion() const;
    void SetVersion(TSNMPVersion value);   // also UpdatePage
    TSNMPSecLevel GetSecLevel() const;
    void SetSecLevel(TSNMPSecLevel value);
    TSNMPEncType GetEncType() const;
    void SetEncType(TSNMPEncType value);

    void SetCaption(const QString& text);
    // Every field but VLAN; nothing trimmed or checked.
    void SetAuthInfo(const TSNMPAuthInfo& authInfo);
    void GetAuthInfo(TSNMPAuthInfo& authInfo) const;
    void UpdatePage();
    // Raises EValueNeeded for the first required field that is blank.
    void Validate();

    // The ends of the frame's own tab order, for the window around it.
    QWidget* FirstInTabOrder() const;
    QWidget* LastInTabOrder() const;
};
