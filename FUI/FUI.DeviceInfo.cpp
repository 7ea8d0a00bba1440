/*
 * Fills the device information window and decides what a connection test or Get Info shows.
 * ShowDeviceAnswers sorts each query into answered, asked without data, or not asked. It then
 * either raises one error box or hands the answered collectors to the ShowDeviceInfo seam. The
 * window adds rows through AddItem, which puts a group header before each device's first row. It
 * keeps copies of both devices' credentials, so that the application menu can later run a program
 * for the host of the button the menu was opened from.
 */
#include "FUI.DeviceInfo.h"

#include "Common.MainData.h"
#include "Common.RunTexts.h"
#include "Common.SNMPInfo.h"
#include "FUI.Application.h"
#include "FUI.Seams.h"
#include "FUI.UIHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The PhysicalClass value that AddExtraDeviceInfo keeps; entries of any other class add no rows.
constexpr std::uint8_t ChassisClass = 3;

// One line per value: a multi-line text (sysDescr often has several) is joined
// with blanks.
QString OneLine(QString text)
{
    // CRLF is replaced first, so "a\r\nb" becomes "a b" with one blank rather than two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// "No data from switch 10.0.0.2: no answer" or "Error reading switch 10.0.0.2:
// ...": a device that was asked and gave nothing, in the console's words; empty
// for one not asked.
QString NoDataLine(const char* role, const TDeviceQuery& query)
{
    // An empty host means the device was never asked. The empty result is removed later by
    // ShowDeviceAnswers.
    const std::string& host = query.Info.AuthInfo.HostName;
    if (host.empty())
        return {};
    // A raised error takes precedence over the plain no-data text for the same device.
    if (!query.Error.empty())
        return ToQ(ReadingErrorText(role, host, query.Error));
    return ToQ(NoDataText(role, host, query.Info, "no system values"));
}

// A device counts as answered only if its request raised nothing and its collector reports
// success.
bool Answered(const TDeviceQuery& query) { return query.Error.empty() && query.Info.GetSuccess(); }

// A menu entry shows the application's name as it is: '&' is no mnemonic there.
QString MenuText(const std::string& name)
{
    // For example, "R&D tool" becomes "R&&D tool", which the menu shows as "R&D tool".
    return ToQ(name).replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

TfmDeviceInfo::TfmDeviceInfo(QWidget* owner)
    : QDialog(owner),
      lbNoData(new QLabel(this)),
      lbDeviceInfo(new QListWidget(this)),
      btOpenRouter(new QPushButton(QStringLiteral("Open router..."), this)),
      btOpenSwitch(new QPushButton(QStringLiteral("Open switch..."), this)),
      pmApplications(new QMenu(this)),
      FNoDataIcon(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Device Info"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(515, 379);

    lbNoData->setObjectName(QStringLiteral("lbNoData"));
    lbNoData->setTextFormat(Qt::PlainText);
    lbNoData->setWordWrap(true);
    lbNoData->setVisible(false);
    // The warning sign is sized to the style's small icon, so it lines up with one line of text.
    const int iconSide = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    FNoDataIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(iconSide));
    FNoDataIcon->setAlignment(Qt::AlignTop);
    FNoDataIcon->setVisible(false);
    lbDeviceInfo->setObjectName(QStringLiteral("lbDeviceInfo"));
    lbDeviceInfo->setSelectionMode(QAbstractItemView::SingleSelection);
    lbDeviceInfo->setWordWrap(false);
    btOpenRouter->setObjectName(QStringLiteral("btOpenRouter"));
    btOpenSwitch->setObjectName(QStringLiteral("btOpenSwitch"));
    btOpenRouter->setAutoDefault(false);
    btOpenSwitch->setAutoDefault(false);
    // Until a device's values are added there is no host to run an application for.
    btOpenRouter->setEnabled(false);
    btOpenSwitch->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOpenSwitch);
    buttons->addWidget(btOpenRouter);
    auto* noData = new QHBoxLayout;
    noData->addWidget(FNoDataIcon);
    noData->addWidget(lbNoData, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(noData);
    layout->addWidget(lbDeviceInfo, 1);
    layout->addLayout(buttons);
    setTabOrder(lbDeviceInfo, btOpenRouter);
    setTabOrder(btOpenRouter, btOpenSwitch);

    connect(btOpenSwitch, &QPushButton::clicked, this, Guarded([this] { OpenDeviceClick(btOpenSwitch); }));
    connect(btOpenRouter, &QPushButton::clicked, this, Guarded([this] { OpenDeviceClick(btOpenRouter); }));

    const TExtAppList& apps = MainData().Apps;
    for (std::size_t i = 0; i < apps.Count(); ++i) {
        // The menu is built once, from the application list as it is now. Each entry's data is the
        // index that MenuItemClick uses later.
        QAction* entry = pmApplications->addAction(MenuText(apps[i].Name));
        entry->setData(static_cast<int>(i));
        connect(entry, &QAction::triggered, this, Guarded([this, entry] { MenuItemClick(entry); }));
    }
}

TfmDeviceInfo::~TfmDeviceInfo() = default;

void TfmDeviceInfo::AddBasicDeviceInfo(bool isRouter, const TSNMPBasicDeviceInfo& info)
{
    // The credentials are copied, so the buttons keep working after the collector that was passed
    // in is gone. A second call for the same device replaces them and appends five more rows under
    // the existing header.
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
    // A device without a chassis entry adds no rows, and so no header either.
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
    // One flag per device makes the header appear once, just before that device's first row,
    // whichever Add call comes first.
    bool& headerAdded = isRouter ? FRouterHeaderAdded : FSwitchHeaderAdded;
    if (!headerAdded) {
        headerAdded = true;
        auto* header = new QListWidgetItem(isRouter ? QStringLiteral("Router info") : QStringLiteral("Switch info"));
        QFont font = lbDeviceInfo->font();
        font.setBold(true);
        header->setFont(font);
        // Only ItemIsEnabled, so the header row can't be selected. The UserRole flag marks it as a
        // header rather than a value row.
        header->setFlags(Qt::ItemIsEnabled);
        header->setBackground(lbDeviceInfo->palette().brush(QPalette::AlternateBase));
        header->setData(Qt::UserRole, true);
        lbDeviceInfo->addItem(header);
    }
    // The row itself is single-line. The tool tip below keeps the value's own line breaks through
    // pre-wrap.
    auto* line = new QListWidgetItem(OneLine(ToQ(label + ": " + value)));
    // Tool tips read markup: the device's text goes in escaped.
    line->setToolTip(QStringLiteral("<p style='white-space:pre-wrap'>") + ToQ(value).toHtmlEscaped() +
                     QStringLiteral("</p>"));
    lbDeviceInfo->addItem(line);
}

void TfmDeviceInfo::AddNoDataLine(const QString& line)
{
    // Each new line goes below the earlier ones; the first line sets the text.
    lbNoData->setText(lbNoData->text().isEmpty() ? line : lbNoData->text() + QLatin1Char('\n') + line);
    lbNoData->setVisible(true);
    FNoDataIcon->setVisible(true);
}

void TfmDeviceInfo::OpenDeviceClick(QPushButton* sender)
{
    // The sender is remembered because the menu is shared by both buttons, and its triggered entry
    // alone can't tell which device was meant.
    FPopupComponent = sender;
    // popup does not block; MenuItemClick runs later, when an entry is chosen.
    pmApplications->popup(sender->mapToGlobal(sender->rect().bottomLeft()));
}

void TfmDeviceInfo::MenuItemClick(QAction* sender)
{
    const TSNMPAuthInfo* auth = nullptr;
    if (FPopupComponent == btOpenSwitch)
        auth = &FSwitchAuth;
    else if (FPopupComponent == btOpenRouter)
        auth = &FRouterAuth;
    // If the menu was never opened from either button, no host is known and nothing runs.
    if (auth == nullptr)
        return;
    // Execute checks the host before it puts it into the command line.
    MainData().Apps[static_cast<std::size_t>(sender->data().toInt())].Execute(auth->HostName);
}

TTask TDeviceQuery::Start(std::function<void()> request)
{
    // The task captures this, so the query must stay alive until the task has ended. Only
    // std::exception is caught, and its text overwrites Error.
    return RunTask([this, request = std::move(request)] {
        try {
            request();
        } catch (const std::exception& e) {
            Error = e.what();
        }
    });
}

void ShowDeviceAnswers(QWidget* owner, const TDeviceQuery& switchQuery, const TDeviceQuery& routerQuery,
                       bool withChassis)
{
    // For example, if the switch answered and the router has no host, the router's empty line is
    // removed, and the window shows the switch alone with no no-data line.
    const bool switchAnswered = Answered(switchQuery);
    const bool routerAnswered = Answered(routerQuery);
    QStringList noData;
    if (!switchAnswered)
        noData.append(NoDataLine("switch", switchQuery));
    if (!routerAnswered)
        noData.append(NoDataLine("router", routerQuery));
    noData.removeAll(QString());
    // If neither device answered, no window opens. If both also lacked a host, the box holds only
    // the first line.
    if (!switchAnswered && !routerAnswered) {
        noData.prepend(QStringLiteral("Unable to connect to the device"));
        ErrorMessage(owner, noData.join(QLatin1Char('\n')));
        return;
    }
    // With the seam unset, nothing is shown even though a device answered.
    if (Seams().ShowDeviceInfo)
        Seams().ShowDeviceInfo(owner, switchAnswered ? &switchQuery.Info : nullptr,
                               routerAnswered ? &routerQuery.Info : nullptr, withChassis, noData);
}
