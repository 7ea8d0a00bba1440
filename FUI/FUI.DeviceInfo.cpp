#include "FUI.DeviceInfo.h"

#include "Common.MainData.h"
#include "Common.SNMPInfo.h"
#include "FUI.Application.h"
#include "FUI.UIHelpers.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr std::uint8_t ChassisClass = 3;

// One line per value: a multi-line text (sysDescr often has several) is joined
// with blanks.
QString OneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// A menu entry shows the application's name as it is: '&' is no mnemonic there.
QString MenuText(const std::string& name)
{
    return ToQ(name).replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

TfmDeviceInfo::TfmDeviceInfo(QWidget* owner)
    : QDialog(owner),
      lbDeviceInfo(new QListWidget(this)),
      btOpenRouter(new QPushButton(QStringLiteral("Open router..."), this)),
      btOpenSwitch(new QPushButton(QStringLiteral("Open switch..."), this)),
      pmApplications(new QMenu(this))
{
    setWindowTitle(QStringLiteral("Device Info"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(515, 379);

    lbDeviceInfo->setObjectName(QStringLiteral("lbDeviceInfo"));
    lbDeviceInfo->setSelectionMode(QAbstractItemView::SingleSelection);
    lbDeviceInfo->setWordWrap(false);
    btOpenRouter->setObjectName(QStringLiteral("btOpenRouter"));
    btOpenSwitch->setObjectName(QStringLiteral("btOpenSwitch"));
    btOpenRouter->setAutoDefault(false);
    btOpenSwitch->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOpenSwitch);
    buttons->addWidget(btOpenRouter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbDeviceInfo, 1);
    layout->addLayout(buttons);
    setTabOrder(lbDeviceInfo, btOpenRouter);
    setTabOrder(btOpenRouter, btOpenSwitch);

    connect(btOpenSwitch, &QPushButton::clicked, this, Guarded([this] { OpenDeviceClick(btOpenSwitch); }));
    connect(btOpenRouter, &QPushButton::clicked, this, Guarded([this] { OpenDeviceClick(btOpenRouter); }));

    const TExtAppList& apps = MainData().Apps;
    for (std::size_t i = 0; i < apps.Count(); ++i) {
        QAction* entry = pmApplications->addAction(MenuText(apps[i].Name));
        entry->setData(static_cast<int>(i));
        connect(entry, &QAction::triggered, this, Guarded([this, entry] { MenuItemClick(entry); }));
    }
}

TfmDeviceInfo::~TfmDeviceInfo() = default;

void TfmDeviceInfo::AddBasicDeviceInfo(bool isRouter, const TSNMPBasicDeviceInfo& info)
{
    TSNMPAuthInfo& auth = isRouter ? FRouterAuth : FSwitchAuth;
    auth.Assign(info.AuthInfo);
    (isRouter ? btOpenRouter : btOpenSwitch)->setEnabled(auth.GetConfigured());

    AddItem(isRouter, "Description", info.Descr.GetAsString());
    AddItem(isRouter, "Name", info.Name.GetAsString());
    AddItem(isRouter, "Uptime", info.UpTime.GetAsUpTimeText());
    AddItem(isRouter, "Location", info.Location.GetAsString());
    AddItem(isRouter, "Contact", info.Contact.GetAsString());
}

void TfmDeviceInfo::AddExtraDeviceInfo(bool isRouter, const TSNMPExtraDeviceInfo& info)
{
    for (const auto& entry : info.PhysicalItems) {
        if (entry->PhysicalClass != ChassisClass)
            continue;
        AddItem(isRouter, "Part name", entry->PhysicalName);
        AddItem(isRouter, "Serial #", entry->SerialNum);
        AddItem(isRouter, "Vendor", entry->MfgName);
        AddItem(isRouter, "Model name", entry->ModelName);
    }
}

void TfmDeviceInfo::AddItem(bool isRouter, const std::string& label, const std::string& value)
{
    bool& headerAdded = isRouter ? FRouterHeaderAdded : FSwitchHeaderAdded;
    if (!headerAdded) {
        headerAdded = true;
        auto* header = new QListWidgetItem(isRouter ? QStringLiteral("Router info") : QStringLiteral("Switch info"));
        QFont font = lbDeviceInfo->font();
        font.setBold(true);
        header->setFont(font);
        header->setFlags(Qt::ItemIsEnabled);
        header->setBackground(lbDeviceInfo->palette().brush(QPalette::AlternateBase));
        header->setData(Qt::UserRole, true);
        lbDeviceInfo->addItem(header);
    }
    auto* line = new QListWidgetItem(OneLine(ToQ(label + ": " + value)));
    // Tool tips read markup: the device's text goes in escaped.
    line->setToolTip(QStringLiteral("<p style='white-space:pre-wrap'>") + ToQ(value).toHtmlEscaped() +
                     QStringLiteral("</p>"));
    lbDeviceInfo->addItem(line);
}

void TfmDeviceInfo::OpenDeviceClick(QPushButton* sender)
{
    FPopupComponent = sender;
    pmApplications->popup(sender->mapToGlobal(sender->rect().bottomLeft()));
}

void TfmDeviceInfo::MenuItemClick(QAction* sender)
{
    const TSNMPAuthInfo* auth = nullptr;
    if (FPopupComponent == btOpenSwitch)
        auth = &FSwitchAuth;
    else if (FPopupComponent == btOpenRouter)
        auth = &FRouterAuth;
    if (auth == nullptr)
        return;
    // Execute checks the host before it puts it into the command line.
    MainData().Apps[static_cast<std::size_t>(sender->data().toInt())].Execute(auth->HostName);
}
