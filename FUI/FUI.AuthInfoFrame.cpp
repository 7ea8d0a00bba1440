/*
 * Embeds a group box for editing SNMP access data: host, version, then a tab page of community or
 * SNMPv3 fields. Version, security level and algorithm are read and written as combo indexes cast
 * to and from the SNMP enums, so each combo's item order must match the numbering of its enum.
 * SetAuthInfo and GetAuthInfo copy a whole TSNMPAuthInfo through the single-field accessors.
 * Changing the version switches the visible page. Validate demands only the fields that the chosen
 * version and security level use.
 */
#include "FUI.AuthInfoFrame.h"

#include "FUI.UIHelpers.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr std::string_view UnitName = "FUI.AuthInfoFrame";
constexpr int LineGetVersion = 88;
constexpr int LineSetVersion = 93;
constexpr int LineGetSecLevel = 99;
constexpr int LineSetSecLevel = 104;
constexpr int LineGetEncType = 109;
constexpr int LineSetEncType = 114;

// With no current item the index is -1, which fails the range check.
int CheckedIndex(const QComboBox* combo, int line)
{
    const int index = combo->currentIndex();
    Assert(index >= 0 && index < combo->count(), UnitName, line);
    return index;
}

void SetCheckedIndex(QComboBox* combo, int value, int line)
{
    Assert(value >= 0 && value < combo->count(), UnitName, line);
    combo->setCurrentIndex(value);
}

QLabel* AddRow(QFormLayout* form, const QString& caption, QWidget* field)
{
    // The label takes the field's parent, so it belongs to the same group box or tab page as its
    // field.
    auto* label = new QLabel(caption, field->parentWidget());
    label->setBuddy(field);
    form->addRow(label, field);
    return label;
}

QFormLayout* NewForm(QWidget* parent)
{
    // A null parent leaves the form unattached until another layout adds it, as the top form is
    // added to the group box's layout.
    auto* form = new QFormLayout(parent);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return form;
}

} // namespace

TfmAuthInfo::TfmAuthInfo(QWidget* parent) : QWidget(parent)
{
    gbAuthInfo = new QGroupBox(this);
    edHostName = new QLineEdit(gbAuthInfo);
    cmbSnmpVer = new QComboBox(gbAuthInfo);
    // The index order must match TSNMPVersion; UpdatePage also relies on index 2 being SNMPv3.
    cmbSnmpVer->addItems({"SNMPv1", "SNMPv2c", "SNMPv3"});
    tsPages = new QTabWidget(gbAuthInfo);
    // The pages are created without a parent and are reparented to the tab widget by addTab.
    tiCommunity = new QWidget;
    tiPassword = new QWidget;
    // "&&" shows a single ampersand, since one "&" would mark a mnemonic.
    tsPages->addTab(tiCommunity, QStringLiteral("SNMPv1 && SNMPv2c"));
    tsPages->addTab(tiPassword, QStringLiteral("SNMPv3"));

    edCommString = new QLineEdit(tiCommunity);
    cmbSecLevel = new QComboBox(tiPassword);
    // The order must match TSNMPSecLevel, because GetSecLevel casts the index.
    cmbSecLevel->addItems({"noAuthNoPriv (not authenticated/encrypted)", "authNoPriv (authenticated, not encrypted)",
                           "authPriv (authenticated and encrypted)"});
    cmbEncType = new QComboBox(tiPassword);
    // The order must match TSNMPEncType, because GetEncType casts the index.
    cmbEncType->addItems({"MD5/DES", "MD5/3DES", "MD5/AES", "SHA1/DES", "SHA1/3DES", "SHA1/AES"});
    edUserName = new QLineEdit(tiPassword);
    edAuthPass = new QLineEdit(tiPassword);
    edAuthPass->setEchoMode(QLineEdit::Password);
    edEncPass = new QLineEdit(tiPassword);
    edEncPass->setEchoMode(QLineEdit::Password);
    edContextName = new QLineEdit(tiPassword);

    QFormLayout* top = NewForm(nullptr);
    lbHostName = AddRow(top, QStringLiteral("Host name"), edHostName);
    lbSnmpVer = AddRow(top, QStringLiteral("SNMP version"), cmbSnmpVer);
    QFormLayout* community = NewForm(tiCommunity);
    lbCommString = AddRow(community, QStringLiteral("Community string"), edCommString);
    QFormLayout* password = NewForm(tiPassword);
    lbSecLevel = AddRow(password, QStringLiteral("Security level"), cmbSecLevel);
    leEncType = AddRow(password, QStringLiteral("Algorithm"), cmbEncType);
    lbUserName = AddRow(password, QStringLiteral("User name"), edUserName);
    lbAuthPass = AddRow(password, QStringLiteral("Auth password"), edAuthPass);
    lbEncPass = AddRow(password, QStringLiteral("Ecryption password"), edEncPass);
    lbContextName = AddRow(password, QStringLiteral("Context name"), edContextName);

    auto* group = new QVBoxLayout(gbAuthInfo);
    group->addLayout(top);
    group->addWidget(tsPages, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gbAuthInfo);

    // The chain runs from the host name, through the version, the tab bar and both pages, to the
    // context name, which are the ends FirstInTabOrder and LastInTabOrder return.
    setTabOrder(edHostName, cmbSnmpVer);
    setTabOrder(cmbSnmpVer, tsPages);
    setTabOrder(tsPages, edCommString);
    setTabOrder(edCommString, cmbSecLevel);
    setTabOrder(cmbSecLevel, cmbEncType);
    setTabOrder(cmbEncType, edUserName);
    setTabOrder(edUserName, edAuthPass);
    setTabOrder(edAuthPass, edEncPass);
    setTabOrder(edEncPass, edContextName);

    // The community page is shown until a version is chosen; the signal below keeps the page in
    // step with the version after that.
    tsPages->setCurrentWidget(tiCommunity);
    connect(cmbSnmpVer, &QComboBox::currentIndexChanged, this, [this] { UpdatePage(); });
}

std::string TfmAuthInfo::GetHostName() const { return FromQ(edHostName->text()); }
void TfmAuthInfo::SetHostName(const std::string& value) { edHostName->setText(ToQ(value)); }
std::string TfmAuthInfo::GetCommunity() const { return FromQ(edCommString->text()); }
void TfmAuthInfo::SetCommunity(const std::string& value) { edCommString->setText(ToQ(value)); }
std::string TfmAuthInfo::GetUserName() const { return FromQ(edUserName->text()); }
void TfmAuthInfo::SetUserName(const std::string& value) { edUserName->setText(ToQ(value)); }
std::string TfmAuthInfo::GetAuthPass() const { return FromQ(edAuthPass->text()); }
void TfmAuthInfo::SetAuthPass(const std::string& value) { edAuthPass->setText(ToQ(value)); }
std::string TfmAuthInfo::GetDataPass() const { return FromQ(edEncPass->text()); }
void TfmAuthInfo::SetDataPass(const std::string& value) { edEncPass->setText(ToQ(value)); }
std::string TfmAuthInfo::GetContName() const { return FromQ(edContextName->text()); }
void TfmAuthInfo::SetContName(const std::string& value) { edContextName->setText(ToQ(value)); }

TSNMPVersion TfmAuthInfo::GetVersion() const
{
    return static_cast<TSNMPVersion>(CheckedIndex(cmbSnmpVer, LineGetVersion));
}

void TfmAuthInfo::SetVersion(TSNMPVersion value)
{
    // The index is asserted in range before it is set; UpdatePage is also called here in case the
    // index did not change and so emitted no signal.
    SetCheckedIndex(cmbSnmpVer, value, LineSetVersion);
    UpdatePage();
}

TSNMPSecLevel TfmAuthInfo::GetSecLevel() const
{
    return static_cast<TSNMPSecLevel>(CheckedIndex(cmbSecLevel, LineGetSecLevel));
}

void TfmAuthInfo::SetSecLevel(TSNMPSecLevel value) { SetCheckedIndex(cmbSecLevel, value, LineSetSecLevel); }

TSNMPEncType TfmAuthInfo::GetEncType() const
{
    return static_cast<TSNMPEncType>(CheckedIndex(cmbEncType, LineGetEncType));
}

void TfmAuthInfo::SetEncType(TSNMPEncType value) { SetCheckedIndex(cmbEncType, value, LineSetEncType); }

void TfmAuthInfo::SetCaption(const QString& text) { gbAuthInfo->setTitle(text); }

void TfmAuthInfo::SetAuthInfo(const TSNMPAuthInfo& authInfo)
{
    // The version is set first so the matching page is current before the other fields are filled.
    SetVersion(authInfo.Version);
    SetCommunity(authInfo.Community);
    SetSecLevel(authInfo.SecLevel);
    SetEncType(authInfo.EncType);
    SetUserName(authInfo.UserName);
    SetAuthPass(authInfo.AuthPass);
    SetDataPass(authInfo.DataPass);
    SetContName(authInfo.ContextName);
    SetHostName(authInfo.HostName);
}

void TfmAuthInfo::GetAuthInfo(TSNMPAuthInfo& authInfo) const
{
    authInfo.Version = GetVersion();
    authInfo.Community = GetCommunity();
    authInfo.SecLevel = GetSecLevel();
    authInfo.EncType = GetEncType();
    authInfo.UserName = GetUserName();
    authInfo.AuthPass = GetAuthPass();
    authInfo.DataPass = GetDataPass();
    authInfo.ContextName = GetContName();
    authInfo.HostName = GetHostName();
}

void TfmAuthInfo::UpdatePage()
{
    // Indexes 0 and 1 (SNMPv1, SNMPv2c) show the community page; index 2 (SNMPv3) shows the
    // password page. For example, SNMPv2c at index 1 gives the community page.
    tsPages->setCurrentWidget(cmbSnmpVer->currentIndex() < 2 ? tiCommunity : tiPassword);
}

void TfmAuthInfo::Validate()
{
    // The host name is always required, whatever the version.
    CheckIfEmpty(edHostName, lbHostName->text());
    if (GetVersion() != snmpV3) {
        CheckIfEmpty(edCommString, lbCommString->text());
        return;
    }
    CheckIfEmpty(edUserName, lbUserName->text());
    const TSNMPSecLevel level = GetSecLevel();
    // noAuthNoPriv needs neither password, authNoPriv needs only the auth password, and authPriv
    // needs both passwords.
    if (level == slAuthNoPriv || level == slAuthPriv)
        CheckIfEmpty(edAuthPass, lbAuthPass->text());
    if (level == slAuthPriv)
        CheckIfEmpty(edEncPass, lbEncPass->text());
}

// These are the two ends of the tab chain built in the constructor, so a containing window can
// link its own widgets before and after the frame.
QWidget* TfmAuthInfo::FirstInTabOrder() const { return edHostName; }
QWidget* TfmAuthInfo::LastInTabOrder() const { return edContextName; }
