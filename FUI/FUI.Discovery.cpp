/*
 * Builds the discovery dialog, runs its scan on the task pool and draws the devices it finds.
 * acScanNowExecute reads the range and community from the fields, fills a fresh TScan and hands
 * TScan::Run to the pool. Run pings each address through ParallelFor, and ScanAddress queries
 * those that answer over SNMP and queues each result in the shared Found list. Results and
 * progress come back by posting TakeFound, ShowProgress and finally ScanEnded to the UI thread,
 * and each handler ignores a scan that is no longer current or no longer scanning. Closing goes
 * through WaitForCompletion, which cancels and waits a bounded time; the destructor then cuts the
 * scan's link to the dialog under its lock.
 */
#include "FUI.Discovery.h"

#include "Common.MainData.h"
#include "Common.SNMPInfo.h"
#include "FUI.Actions.h"
#include "FUI.Application.h"
#include "FUI.Seams.h"
#include "FUI.UIHelpers.h"
#include "FUI.UIThread.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// Holds the default until LoadDiscoveryCommunity reads the settings; acScanNowExecute overwrites
// it with the community of each scan it starts, so SaveDiscoveryCommunity stores the last one
// used.
std::string DiscoveryCommunity = DefaultDiscoveryCommunity;

namespace {

// The section and key are shared by LoadDiscoveryCommunity and SaveDiscoveryCommunity, so a saved
// value is found again on the next load.
const char* const SectionDiscovery = "Discovery";
const char* const KeyCommunity = "Community";

// Passed to SendEcho, so each silent address holds its worker for up to this long before the
// worker moves on.
constexpr std::uint32_t PingTimeout = 1000;          // milliseconds per address
// The most WaitForCompletion waits for a cancelled scan; after that the dialog goes on, and the
// destructor cuts the scan's link to it instead.
constexpr auto CloseWait = std::chrono::milliseconds(1000);
// The bar moves in at most this many steps, however long the range: a step
// per address would post billions of updates for the largest ranges.
constexpr std::uint64_t MaxProgressSteps = 1000;
// The bar's text while a scan runs, and once it has come to its end.
const QString ScanningFormat = QStringLiteral("%p%");
const QString DoneFormat = QStringLiteral("%p% \u00B7 done");

} // namespace

// DefaultDiscoveryCommunity is the fallback value handed to ReadString for when the key is absent.
void LoadDiscoveryCommunity(const TCustomIniFile& iniFile)
{
    DiscoveryCommunity = iniFile.ReadString(SectionDiscovery, KeyCommunity, DefaultDiscoveryCommunity);
}

void SaveDiscoveryCommunity(TCustomIniFile& iniFile)
{
    iniFile.WriteString(SectionDiscovery, KeyCommunity, DiscoveryCommunity);
}

// ---------------------------------------------------------------------------
// The state a scan shares with the dialog. The dialog and every piece of
// scan work hold it, so it outlives whichever of them ends last.

struct TfmDiscovery::TScan
{
    // One device that answered SNMP. A worker builds it and moves it into Found under Lock;
    // TakeFound then turns it into a TDiscoveryItem, which takes over AuthInfo.
    struct TFound
    {
        std::string Address;
        std::string Detail;
        std::unique_ptr<TSNMPAuthInfo> AuthInfo;
    };

    // Fixed before the scan starts.
    std::uint32_t First = 0;   // host order
    // Count is 64-bit because last - first + 1 is computed in 64 bits, and the progress arithmetic
    // multiplies a count of done addresses by up to 1000.
    std::uint64_t Count = 0;
    // min(Count, MaxProgressSteps); this is also the progress bar's maximum.
    std::uint64_t ProgressSteps = 0;
    std::string Community;
    std::function<std::unique_ptr<TCustomPing>()> NewPing;
    std::function<std::unique_ptr<TSNMPBasicDeviceInfo>()> NewBasicDeviceInfo;

    // Set by WaitForCompletion. Each loop iteration checks it before its address, and GetInfo is
    // handed its address.
    std::atomic<bool> Cancel{false};
    // ssScanning while the scan runs, ssStopping after a cancel, and ssIdle once ScanEnded has
    // run. Workers read it to stop posting once the scan stops.
    std::atomic<std::uint8_t> State{ssScanning};   // written on the UI thread only
    // Done counts finished addresses. StepsPosted is the highest progress step already posted, so
    // each step is posted by one worker only.
    std::atomic<std::uint64_t> Done{0};
    std::atomic<std::uint64_t> StepsPosted{0};

    std::mutex Lock;   // guards what follows
    // Post reads this under Lock, and both the destructor and a new scan null it under the same
    // Lock, so once it is null no further post is queued.
    TfmDiscovery* Dialog = nullptr;   // null once the dialog goes away
    std::vector<TFound> Found;        // found, not yet listed
    // Set under Lock at the end of Run, so the predicate of WaitForCompletion's wait cannot miss
    // it.
    bool Finished = false;
    std::condition_variable FinishedEvent;

    bool Scanning() const noexcept { return State.load() == ssScanning; }

    // Runs handler on the UI thread with the dialog, while the dialog is there.
    static void Post(const std::shared_ptr<TScan>& scan, void (TfmDiscovery::*handler)(const std::shared_ptr<TScan>&))
    {
        // Lock is held from the null check through the queueing, so the destructor cannot null
        // Dialog between the two.
        std::lock_guard<std::mutex> guard(scan->Lock);
        TfmDiscovery* dialog = scan->Dialog;
        if (dialog == nullptr)
            return;
        // The lambda holds its own copy of scan, so the state stays alive until the handler has
        // run.
        Queue(dialog, [dialog, scan, handler] { (dialog->*handler)(scan); });
    }

    static void Run(const std::shared_ptr<TScan>& scan);
    static void ScanAddress(const std::shared_ptr<TScan>& scan, std::uint64_t index);
};

void TfmDiscovery::TScan::Run(const std::shared_ptr<TScan>& scan)
{
    try {
        // There is one index per address, from 0 to Count - 1, and each index is an offset from
        // First.
        ParallelFor(0, static_cast<std::int64_t>(scan->Count) - 1, [&scan](std::int64_t index, TLoopState& state) {
            // After a cancel, this asks the loop to stop and skips the address without counting it
            // as done.
            if (scan->Cancel) {
                state.Break();
                return;
            }
            // One address's trouble (a reply that makes no sense, an internal
            // assertion) costs that address only.
            try {
                ScanAddress(scan, static_cast<std::uint64_t>(index));
            } catch (...) {
            }
            // Progress is posted only while scanning; ShowProgress would reject it afterwards
            // anyway.
            if (scan->Scanning()) {
                const std::uint64_t done = scan->Done.fetch_add(1) + 1;
                // For example, with Count 65534 and 1000 steps, done 65 gives 65000 / 65534 = 0
                // and done 66 gives step 1. With Count 254 the step count is also 254, so every
                // finished address is a step.
                const std::uint64_t step = done * scan->ProgressSteps / scan->Count;
                std::uint64_t posted = scan->StepsPosted.load();
                // The loop advances StepsPosted only to a step that is still ahead. A failed
                // exchange, spurious or lost to another worker, reloads posted and tries again, so
                // only the worker that actually advanced it posts.
                while (step > posted)
                    if (scan->StepsPosted.compare_exchange_weak(posted, step)) {
                        Post(scan, &TfmDiscovery::ShowProgress);
                        break;
                    }
            }
        });
    } catch (...) {
        // Nothing leaves a pool task; the scan simply ends.
    }
    // A cancelled scan is ssStopping here, so it posts no ScanEnded; only a scan that ran to its
    // end is finished by ScanEnded.
    if (scan->Scanning())
        Post(scan, &TfmDiscovery::ScanEnded);
    {
        std::lock_guard<std::mutex> guard(scan->Lock);
        scan->Finished = true;
    }
    // The notification comes after the lock is released; the waiter's predicate reads Finished
    // under the same lock.
    scan->FinishedEvent.notify_all();
}

void TfmDiscovery::TScan::ScanAddress(const std::shared_ptr<TScan>& scan, std::uint64_t index)
{
    const std::uint32_t address = SwapIPv4(static_cast<std::uint32_t>(scan->First + index));
    const std::string text = IPv4ToStr(address);
    bool answered = false;
    {
        // The ping object lives only in this block, so it is released before the SNMP query
        // starts.
        const std::unique_ptr<TCustomPing> ping = scan->NewPing();
        if (!ping->CanSendEcho(atIPv4)) {
            // Not allowed to ping: ask the address itself rather than rule it out.
            answered = true;
        } else {
            std::uint32_t rtt = 0;
            answered = ping->SendEcho(TIPAddr(address), PingTimeout, rtt);
        }
    }
    // There is no SNMP query without a reply, or after a cancel.
    if (!answered || scan->Cancel)
        return;

    const std::unique_ptr<TSNMPBasicDeviceInfo> info = scan->NewBasicDeviceInfo();
    info->AuthInfo.HostName = text;
    info->AuthInfo.Community = scan->Community;
    info->AuthInfo.Version = snmpV2c;
    // GetInfo gets the address of Cancel. SNMPv1 is tried only when SNMPv2c failed and the scan
    // was not cancelled.
    info->GetInfo(&scan->Cancel);
    if (!info->GetSuccess() && !scan->Cancel) {
        info->AuthInfo.Version = snmpV1;
        info->GetInfo(&scan->Cancel);
    }
    // A result that arrives after the scan stopped is dropped here, before it reaches Found.
    if (!info->GetSuccess() || !scan->Scanning())
        return;

    TFound found;
    found.Address = text;
    found.Detail = DetailText(info->Name.GetAsString(), info->Descr.GetAsString());
    // Fresh credentials that record only the host, the community and the version that actually
    // answered.
    found.AuthInfo = std::make_unique<TSNMPAuthInfo>();
    found.AuthInfo->HostName = text;
    found.AuthInfo->Community = scan->Community;
    found.AuthInfo->Version = info->AuthInfo.Version;
    {
        std::lock_guard<std::mutex> guard(scan->Lock);
        // Several finds may collect before a TakeFound runs. The first TakeFound takes them all,
        // and a later one may find Found empty.
        scan->Found.push_back(std::move(found));
    }
    Post(scan, &TfmDiscovery::TakeFound);
}

// ---------------------------------------------------------------------------

TDiscoveryItem::TDiscoveryItem(const std::string& address, const std::string& detail,
                               std::unique_ptr<TSNMPAuthInfo> authInfo)
    : QListWidgetItem(ToQ(address)), FAuthInfo(std::move(authInfo))
{
    // The detail is kept in DetailRole so the delegate can read it from the model index alone.
    setData(DetailRole, ToQ(detail));
}

// Defined here, where TSNMPAuthInfo is a complete type, as unique_ptr needs it to be for
// destruction.
TDiscoveryItem::~TDiscoveryItem() = default;

std::string TDiscoveryItem::Detail() const { return FromQ(data(DetailRole).toString()); }

namespace {

// A line break in a device's text would break the item's layout: it shows as a blank.
QString OneLine(QString text)
{
    // The CR LF pair is replaced first so that it becomes one space, not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Used by both paint and sizeHint, so the drawn lines and the reserved height change together.
constexpr int ItemPadding = 4;

} // namespace

void TDiscoveryItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString mainText = OneLine(opt.text);
    const QString detail = OneLine(index.data(TDiscoveryItem::DetailRole).toString());
    // The style draws background, selection, focus and check box; the two lines are ours.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // The style's text rectangle already leaves room for the check box when the item has one.
    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    textRect.adjust(ItemPadding, ItemPadding, -ItemPadding, -ItemPadding);
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    const QColor textColor = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor detailColor = textColor;
    // Selected items draw both lines in the highlighted text colour; otherwise the detail line is
    // dimmed with the placeholder colour.
    if (!selected)
        detailColor = opt.palette.color(group, QPalette::PlaceholderText);

    painter->save();
    QFont mainFont = opt.font;
    mainFont.setBold(true);
    const QFontMetrics mainMetrics(mainFont);
    const QFontMetrics detailMetrics(opt.font);
    const QRect mainRect(textRect.left(), textRect.top(), textRect.width(), mainMetrics.height());
    // QRect::bottom is top + height - 1, so the detail line starts on the first pixel row below
    // the main line.
    const QRect detailRect(textRect.left(), mainRect.bottom() + 1, textRect.width(), detailMetrics.height());
    painter->setFont(mainFont);
    painter->setPen(textColor);
    painter->drawText(mainRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      mainMetrics.elidedText(mainText, Qt::ElideRight, mainRect.width()));
    painter->setFont(opt.font);
    painter->setPen(detailColor);
    painter->drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      detailMetrics.elidedText(detail, Qt::ElideRight, detailRect.width()));
    painter->restore();
}

QSize TDiscoveryItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QFont mainFont = opt.font;
    mainFont.setBold(true);
    // Bold line plus normal line plus padding above and below. For example, heights 16 and 15 give
    // 16 + 15 + 8 + 2 = 41. The result is never below the base hint.
    const int height = QFontMetrics(mainFont).height() + QFontMetrics(opt.font).height() + 2 * ItemPadding + 2;
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    return {base.width(), std::max(base.height(), height)};
}

bool TDiscoveryItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                         const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick;
    // The flags come from the model so that the check is made on the item as it is now.
    const Qt::ItemFlags flags = model->flags(index);
    // The keyboard, other buttons and items without a box: as the style has them.
    if (!mouse || static_cast<const QMouseEvent*>(event)->button() != Qt::LeftButton ||
        !(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled) ||
        !option.rect.contains(static_cast<const QMouseEvent*>(event)->position().toPoint()))
        return QStyledItemDelegate::editorEvent(event, model, option, index);

    // Sets the opposite of the current check state, and returns whether the model accepted it.
    const auto toggle = [&] {
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    };
    // A double-click comes as press, release, double-click, release. The first
    // release ticks; the double-click ticks only an item its click did not (one
    // that comes alone), and the release after it ticks nothing. Some Qt versions
    // keep that last release from the delegate: the next press forgets it.
    switch (type) {
    case QEvent::MouseButtonPress:
        // A press starts a new click, so a release lost after an earlier double-click cannot
        // affect this one.
        FClickTicked = QPersistentModelIndex();
        FReleaseEndsDoubleClick = false;
        // A press on the box is taken here; one on the text selects the item.
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    case QEvent::MouseButtonDblClick:
        // The release that follows is swallowed. The toggle here runs only if the first click's
        // release did not already tick this item.
        FReleaseEndsDoubleClick = true;
        if (FClickTicked != index)
            toggle();
        FClickTicked = QPersistentModelIndex();
        return true;
    default:   // the release
        if (FReleaseEndsDoubleClick) {
            FReleaseEndsDoubleClick = false;
            return true;
        }
        // Remembered so that a double-click on the same item does not toggle it a second time.
        FClickTicked = index;
        return toggle();
    }
}

// ---------------------------------------------------------------------------

TfmDiscovery::TfmDiscovery(QWidget* owner)
    : TfmBaseDialogWithButtons(owner),
      gbScanParams(new QGroupBox(QStringLiteral("Scan parameters"), Client)),
      lbIpLo(new QLabel(QStringLiteral("IPv4 from"), gbScanParams)),
      edIpLo(new QLineEdit(gbScanParams)),
      lbIpHi(new QLabel(QStringLiteral("IPv4 to"), gbScanParams)),
      edIpHi(new QLineEdit(gbScanParams)),
      lbCommString(new QLabel(QStringLiteral("SNMP community"), gbScanParams)),
      edCommString(new QLineEdit(gbScanParams)),
      cmbIPInfo(new QComboBox(gbScanParams)),
      btScanNow(new QPushButton(gbScanParams)),
      pbProgress(new QProgressBar(Client)),
      rtOutput(new QFrame(Client)),
      lvOutput(new QListWidget(rtOutput)),
      btMarkAllNone(new QPushButton(this)),
      acScanNow(new TAction(QStringLiteral("Scan Now"), this)),
      acMarkAllNone(new TAction(QStringLiteral("Mark All/None"), this))
{
    setWindowTitle(QStringLiteral("Device Discovery"));
    gbScanParams->setObjectName(QStringLiteral("gbScanParams"));
    lbIpLo->setObjectName(QStringLiteral("lbIpLo"));
    edIpLo->setObjectName(QStringLiteral("edIpLo"));
    lbIpHi->setObjectName(QStringLiteral("lbIpHi"));
    edIpHi->setObjectName(QStringLiteral("edIpHi"));
    lbCommString->setObjectName(QStringLiteral("lbCommString"));
    edCommString->setObjectName(QStringLiteral("edCommString"));
    cmbIPInfo->setObjectName(QStringLiteral("cmbIPInfo"));
    btScanNow->setObjectName(QStringLiteral("btScanNow"));
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    rtOutput->setObjectName(QStringLiteral("rtOutput"));
    lvOutput->setObjectName(QStringLiteral("lvOutput"));
    btMarkAllNone->setObjectName(QStringLiteral("btMarkAllNone"));
    // The tag's parity chooses what Mark All/None does next; starting at 0 means the first press
    // ticks everything.
    acMarkAllNone->setData(0);

    lbIpLo->setBuddy(edIpLo);
    lbIpHi->setBuddy(edIpHi);
    lbCommString->setBuddy(edCommString);
    // Room for the longest address; the local ranges below the two fields they fill.
    const int addressWidth = edIpLo->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")) + 16;
    for (QLineEdit* edit : {edIpLo, edIpHi}) {
        // 15 characters is the length of the longest dotted quad.
        edit->setMaxLength(15);
        edit->setMinimumWidth(addressWidth);
    }
    cmbIPInfo->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto* params = new QGridLayout(gbScanParams);
    params->addWidget(lbIpLo, 0, 0);
    params->addWidget(edIpLo, 0, 1);
    params->addWidget(lbIpHi, 0, 2);
    params->addWidget(edIpHi, 0, 3);
    params->addWidget(cmbIPInfo, 1, 1, 1, 3);
    params->addWidget(lbCommString, 2, 0);
    params->addWidget(edCommString, 2, 1);
    params->addWidget(btScanNow, 2, 4, Qt::AlignRight);
    // Only column 4 stretches, which pushes the scan button to the right edge.
    params->setColumnStretch(4, 1);

    pbProgress->setOrientation(Qt::Horizontal);
    // The range is 0 to 1 until the first scan sets it to its step count.
    pbProgress->setRange(0, 1);
    pbProgress->setValue(0);
    pbProgress->setFormat(ScanningFormat);
    pbProgress->setTextVisible(true);

    rtOutput->setFrameShape(QFrame::StyledPanel);
    // The delegate is parented to the list, so it is freed with the list.
    lvOutput->setItemDelegate(new TDiscoveryItemDelegate(lvOutput));
    lvOutput->setSelectionMode(QAbstractItemView::SingleSelection);
    lvOutput->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every item gets the same two-line height from sizeHint, so uniform sizes hold.
    lvOutput->setUniformItemSizes(true);
    lvOutput->setFrameShape(QFrame::NoFrame);
    auto* output = new QVBoxLayout(rtOutput);
    output->setContentsMargins(1, 1, 1, 1);
    output->addWidget(lvOutput);

    auto* layout = new QVBoxLayout(Client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gbScanParams);
    layout->addWidget(pbProgress);
    layout->addWidget(rtOutput, 1);

    ButtonRow->insertWidget(0, btMarkAllNone);
    btMarkAllNone->setAutoDefault(false);
    // Return in a scan field starts the scan (see eventFilter); anywhere else it is OK.
    btScanNow->setAutoDefault(false);
    BindButton(btScanNow, acScanNow);
    BindButton(btMarkAllNone, acMarkAllNone);
    for (QLineEdit* edit : {edIpLo, edIpHi, edCommString})
        edit->installEventFilter(this);

    setTabOrder(edIpLo, edIpHi);
    setTabOrder(edIpHi, cmbIPInfo);
    setTabOrder(cmbIPInfo, edCommString);
    setTabOrder(edCommString, btScanNow);
    setTabOrder(btScanNow, lvOutput);
    setTabOrder(lvOutput, btMarkAllNone);
    setTabOrder(btMarkAllNone, btCancel);

    acScanNow->OnUpdate = [this](TAction& sender) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        // Scanning is allowed only when the range parses, the community is set and no scan is
        // running or stopping.
        sender.setEnabled(RangeFromFields(first, last) && !edCommString->text().isEmpty() && ScanState() == ssIdle);
    };
    acScanNow->OnExecute = [this](TAction&) { acScanNowExecute(); };
    acMarkAllNone->OnUpdate = [this](TAction& sender) { sender.setEnabled(lvOutput->count() > 0); };
    acMarkAllNone->OnExecute = [this](TAction&) { acMarkAllNoneExecute(); };

    const auto update = [this] { UpdateActions(this); };
    for (QLineEdit* edit : {edIpLo, edIpHi, edCommString})
        connect(edit, &QLineEdit::textChanged, this, update);
    // activated fires only on a user choice, so the clear and the setCurrentIndex in
    // UpdatePairList do not trigger it; UpdatePairList calls cmbIPInfoChange itself.
    connect(cmbIPInfo, qOverload<int>(&QComboBox::activated), this, Guarded([this] { cmbIPInfoChange(); }));

    // What FormCreate does.
    edCommString->setText(ToQ(DiscoveryCommunity));
    // The first local range fills the address fields before the actions are updated, so Scan Now
    // can start out enabled.
    UpdatePairList();
    SetEditMode(false);
    UpdateActions(this);
}

TfmDiscovery::~TfmDiscovery()
{
    // Cancels a running scan and waits at most CloseWait before the dialog goes away.
    WaitForCompletion();
    if (FScan) {
        // Whatever is still running posts nothing more from here on, and what it
        // posted is dropped with this object.
        std::lock_guard<std::mutex> guard(FScan->Lock);
        // From here on Post queues nothing for this dialog, and any results still waiting are
        // freed with their credentials.
        FScan->Dialog = nullptr;
        FScan->Found.clear();
    }
    DeleteItems();
}

bool TfmDiscovery::Invoke(bool singleSelection, TDiscoveryList& list, QWidget* owner)
{
    TfmDiscovery dialog(owner);
    dialog.SetEditMode(!singleSelection);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // This stops a running scan, which makes TakeFound refuse its results, so the list no longer
    // changes while it is being read.
    dialog.WaitForCompletion();
    const auto retain = [&list](const TDiscoveryItem& item) {
        auto authInfo = std::make_unique<TSNMPAuthInfo>();
        // The credentials are copied because each item owns its own, and the items are freed with
        // the dialog.
        authInfo->Assign(item.AuthInfo());
        list.Add(item.Detail(), std::move(authInfo));
    };
    for (int i = 0; i < dialog.lvOutput->count(); ++i) {
        const auto* item = static_cast<const TDiscoveryItem*>(dialog.lvOutput->item(i));
        // In single selection only the first selected item is taken.
        if (singleSelection ? item->isSelected() : item->checkState() == Qt::Checked)
            retain(*item);
        if (singleSelection && item->isSelected())
            break;
    }
    return true;
}

void TfmDiscovery::SetEditMode(bool value)
{
    FEditMode = value;
    for (int i = 0; i < lvOutput->count(); ++i) {
        QListWidgetItem* item = lvOutput->item(i);
        // Applies to the items already listed; AddItem applies the same mode to later ones.
        if (value) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        } else {
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            // Clearing the role removes the check box altogether; Unchecked would still show an
            // empty box.
            item->setData(Qt::CheckStateRole, QVariant());
        }
    }
    btMarkAllNone->setVisible(value);
}

void TfmDiscovery::ValidateInput()
{
    // The base class checks first; a thrown EInputError reports why OK is refused.
    TfmBaseDialogWithButtons::ValidateInput();
    if (FEditMode) {
        if (!IsChecked())
            throw EInputError("at least one device must be ticked");
    } else if (lvOutput->selectedItems().isEmpty()) {
        throw EInputError("a device must be selected");
    }
}

void TfmDiscovery::WaitForCompletion()
{
    // Does nothing when there is no scan, or when it is idle or already stopping.
    if (!FScan || FScan->State != ssScanning)
        return;
    FScan->Cancel = true;
    FScan->State = ssStopping;
    std::unique_lock<std::mutex> guard(FScan->Lock);
    // The wait returns once Finished is set or CloseWait has passed, whichever comes first; the
    // predicate also covers spurious wakeups.
    FScan->FinishedEvent.wait_for(guard, CloseWait, [this] { return FScan->Finished; });
}

bool TfmDiscovery::IsChecked() const
{
    for (int i = 0; i < lvOutput->count(); ++i)
        if (lvOutput->item(i)->checkState() == Qt::Checked)
            return true;
    return false;
}

void TfmDiscovery::DeleteItems()
{
    // Each item owns its credentials.
    lvOutput->clear();
}

TDiscoveryItem* TfmDiscovery::AddItem(const std::string& address, const std::string& detail,
                                      std::unique_ptr<TSNMPAuthInfo> authInfo)
{
    auto* item = new TDiscoveryItem(address, detail, std::move(authInfo));
    // List items are born checkable; only edit mode shows and uses the check box.
    item->setFlags(item->flags() & ~(Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled));
    if (FEditMode) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    lvOutput->addItem(item);
    UpdateActions(this);
    return item;
}

void TfmDiscovery::UpdatePairList()
{
    FPairList.clear();
    cmbIPInfo->clear();
    const std::unique_ptr<TCustomIfList> ifList = Seams().NewIfList();
    for (int i = 0; i < ifList->Count(); ++i) {
        const TIfItem& item = ifList->Items(i);
        const std::vector<std::uint32_t>& addresses = item.IPv4AddrList();
        const std::vector<std::uint32_t>& masks = item.IPv4MaskList();
        // Addresses and masks are paired by position, stopping at the shorter list; a pair that
        // yields no range is skipped.
        for (std::size_t j = 0; j < addresses.size() && j < masks.size(); ++j) {
            std::uint32_t lo = 0;
            std::uint32_t hi = 0;
            if (!GetHiLoFromAddrMask(addresses[j], masks[j], lo, hi))
                continue;
            FPairList.emplace_back(lo, hi);
            cmbIPInfo->addItem(ToQ(IPv4ToStr(lo) + " - " + IPv4ToStr(hi)));
        }
    }
    // Without local ranges the address fields keep whatever they held.
    if (!FPairList.empty()) {
        cmbIPInfo->setCurrentIndex(0);
        cmbIPInfoChange();
    }
}

void TfmDiscovery::cmbIPInfoChange()
{
    const int index = cmbIPInfo->currentIndex();
    // The index is -1 when the combo box is empty.
    if (index < 0 || static_cast<std::size_t>(index) >= FPairList.size())
        return;
    const TIPAddrPair& pair = FPairList[static_cast<std::size_t>(index)];
    edIpLo->setText(ToQ(IPv4ToStr(pair.FLo.V4Addr)));
    edIpHi->setText(ToQ(IPv4ToStr(pair.FHi.V4Addr)));
}

bool TfmDiscovery::RangeFromFields(std::uint32_t& first, std::uint32_t& last) const
{
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    if (!TryStrToIPv4(FromQ(edIpLo->text().trimmed()), lo) || !TryStrToIPv4(FromQ(edIpHi->text().trimmed()), hi))
        return false;
    // An address that parses to zero is refused at either end.
    if (lo == 0 || hi == 0)
        return false;
    first = SwapIPv4(lo);
    last = SwapIPv4(hi);
    return first <= last;
}

void TfmDiscovery::acScanNowExecute()
{
    // One scan at a time: its results stay while it runs.
    if (ScanState() != ssIdle)
        return;
    // The old results are removed before the fields are checked, so even a refused start clears
    // the list.
    DeleteItems();
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    if (!RangeFromFields(first, last))
        return;
    const std::string community = FromQ(edCommString->text());
    if (community.empty())
        return;

    if (FScan) {
        std::lock_guard<std::mutex> guard(FScan->Lock);
        // The old scan's late posts go nowhere; its handlers would also reject it as not current.
        FScan->Dialog = nullptr;
    }
    auto scan = std::make_shared<TScan>();
    scan->First = first;
    scan->Count = static_cast<std::uint64_t>(last) - first + 1;
    scan->ProgressSteps = std::min(scan->Count, MaxProgressSteps);
    scan->Community = community;
    // The factories are taken now: the scan never looks at the seams again.
    scan->NewPing = Seams().NewPing;
    scan->NewBasicDeviceInfo = Seams().NewBasicDeviceInfo;
    scan->Dialog = this;
    FScan = scan;
    DiscoveryCommunity = community;

    // The cast fits because the step count is at most MaxProgressSteps.
    pbProgress->setRange(0, static_cast<int>(scan->ProgressSteps));
    pbProgress->setValue(0);
    pbProgress->setFormat(ScanningFormat);
    UpdateActions(this);
    // The task holds its own copy of scan, so the state outlives the dialog if the dialog goes
    // first.
    FScanTask = RunTask([scan] { TScan::Run(scan); });
}

void TfmDiscovery::acMarkAllNoneExecute()
{
    const int tag = acMarkAllNone->data().toInt();
    // The tag alternates regardless of the current ticks: 0 ticks all, 1 unticks all, 2 ticks all
    // again.
    const Qt::CheckState state = tag % 2 == 0 ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < lvOutput->count(); ++i)
        lvOutput->item(i)->setCheckState(state);
    acMarkAllNone->setData(tag + 1);
}

TfmDiscovery::TScanState TfmDiscovery::ScanState() const noexcept
{
    return FScan ? static_cast<TScanState>(FScan->State.load()) : ssIdle;
}

std::uint64_t TfmDiscovery::ScanCount() const noexcept { return FScan ? FScan->Count : 0; }

std::uint64_t TfmDiscovery::ScanDone() const noexcept { return FScan ? FScan->Done.load() : 0; }

// For example, name "sw1" with an empty description gives "sw1"; with both set the result is "sw1
// / description".
std::string TfmDiscovery::DetailText(const std::string& name, const std::string& description)
{
    if (name.empty())
        return description;
    if (description.empty())
        return name;
    return name + " / " + description;
}

void TfmDiscovery::TakeFound(const std::shared_ptr<TScan>& scan)
{
    std::vector<TScan::TFound> found;
    {
        std::lock_guard<std::mutex> guard(scan->Lock);
        // The swap empties Found under the lock. Results that are rejected below are freed with
        // their credentials when this vector ends.
        found.swap(scan->Found);
    }
    if (scan != FScan || !scan->Scanning())
        return;
    for (TScan::TFound& device : found)
        AddItem(device.Address, device.Detail, std::move(device.AuthInfo));
}

void TfmDiscovery::ShowProgress(const std::shared_ptr<TScan>& scan)
{
    if (scan != FScan || !scan->Scanning())
        return;
    // The step is computed afresh from Done, not from the posted step, and max keeps the bar from
    // moving back when posts arrive out of order.
    const auto step = static_cast<int>(scan->Done.load() * scan->ProgressSteps / scan->Count);
    pbProgress->setValue(std::max(pbProgress->value(), step));
}

void TfmDiscovery::ScanEnded(const std::shared_ptr<TScan>& scan)
{
    if (scan != FScan || !scan->Scanning())
        return;
    // This must run while the state is still ssScanning, because TakeFound ignores a scan that is
    // no longer scanning.
    TakeFound(scan);
    // The full bar stays until the next scan, and says that this one is over.
    pbProgress->setValue(pbProgress->maximum());
    pbProgress->setFormat(DoneFormat);
    // Only after this can a new scan start and Scan Now be enabled.
    scan->State = ssIdle;
    UpdateActions(this);
}

bool TfmDiscovery::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            (watched == edIpLo || watched == edIpHi || watched == edCommString)) {
            // Return in the address or community fields runs Scan Now through its action, so a
            // disabled action starts nothing; the key is consumed so it does not also press OK.
            GuardUI([this] { acScanNow->Execute(); }, this);
            return true;
        }
    }
    return TfmBaseDialogWithButtons::eventFilter(watched, event);
}
