#pragma once
// Device discovery: pings every address of an IPv4 range in parallel, asks each
// one that answers for its system name and description over SNMP with one
// community (SNMPv2c first, then SNMPv1), and lists the devices that answered.
// The caller gets the chosen ones back as names with the credentials that worked.
//
// The scan runs on the task pool and shares one state object with the dialog:
// the cancel flag, the scan state, the counters and the devices found but not yet
// listed. Workers hand results over by posting to the dialog; once the dialog has
// started to go away nothing more is posted, and what was posted is dropped, so
// work still running after the bounded wait of a close never touches it.

#include "FUI.BaseDialogWithButtons.h"

#include "Common.TaskPool.h"
#include "IPUtil.Cross.h"

#include <QListWidgetItem>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <cstdint>
#include <memory>
#include <string>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class TAction;
class TCustomIniFile;
class TDiscoveryList;
class TSNMPAuthInfo;

// The community a discovery starts with, and the one the last scan used. The
// desktop program keeps it in its settings (section "Discovery", key "Community").
// UI thread only.
extern std::string DiscoveryCommunity;
inline constexpr const char* DefaultDiscoveryCommunity = "korvid";
void LoadDiscoveryCommunity(const TCustomIniFile& iniFile);
void SaveDiscoveryCommunity(TCustomIniFile& iniFile);

// One listed device: the address as main text, the detail line in DetailRole and
// the credentials that answered, owned by the item.
class TDiscoveryItem : public QListWidgetItem
{
public:
    static constexpr int DetailRole = Qt::UserRole + 1;

    TDiscoveryItem(const std::string& address, const std::string& detail, std::unique_ptr<TSNMPAuthInfo> authInfo);
    ~TDiscoveryItem() override;

    std::string Detail() const;
    const TSNMPAuthInfo& AuthInfo() const { return *FAuthInfo; }

private:
    std::unique_ptr<TSNMPAuthInfo> FAuthInfo;
};

// Draws an item as its main text with the detail line below it, after the
// check box when the item has one. Both lines are plain text.
class TDiscoveryItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A click anywhere on an item with a check box ticks or unticks it, not
    // only a click on the box itself; a double-click toggles it once.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    // The item the current click ticked on its release, until the next press.
    QPersistentModelIndex FClickTicked;
    // The next release ends a double-click and ticks nothing.
    bool FReleaseEndsDoubleClick = false;
};

class TfmDiscovery : public TfmBaseDialogWithButtons
{
    Q_OBJECT
public:
    enum TScanState : std::uint8_t { ssIdle = 0, ssScanning = 1, ssStopping = 2 };
    struct TScan;

    explicit TfmDiscovery(QWidget* owner);
    ~TfmDiscovery() override;

    // Shows the dialog modally; on OK fills list with the selected device (single
    // selection) or the ticked ones in list order, and returns true.
    static bool Invoke(bool singleSelection, TDiscoveryList& list, QWidget* owner);

    QGroupBox* gbScanParams;
    QLabel* lbIpLo;
    QLineEdit* edIpLo;
    QLabel* lbIpHi;
    QLineEdit* edIpHi;
    QLabel* lbCommString;
    QLineEdit* edCommString;
    QComboBox* cmbIPInfo;
    QPushButton* btScanNow;
    QProgressBar* pbProgress;
    QFrame* rtOutput;
    QListWidget* lvOutput;
    QPushButton* btMarkAllNone;
    TAction* acScanNow;
    TAction* acMarkAllNone;

    // Check boxes on the items (multiple selection) or not (single selection).
    void SetEditMode(bool value);
    bool EditMode() const noexcept { return FEditMode; }

    void ValidateInput() override;
    // During a scan: cancels it and waits for it at most 1000 ms; otherwise nothing.
    void WaitForCompletion();
    bool IsChecked() const;
    // Frees every item with its credentials.
    void DeleteItems();
    // Appends one device to the list (the hand-over of a scan ends here).
    TDiscoveryItem* AddItem(const std::string& address, const std::string& detail,
                            std::unique_ptr<TSNMPAuthInfo> authInfo);

    // The local ranges, one per entry of cmbIPInfo, from the machine's interfaces.
    void UpdatePairList();
    void cmbIPInfoChange();
    void acScanNowExecute();
    void acMarkAllNoneExecute();

    TScanState ScanState() const noexcept;
    // Addresses of the current (or last) scan, and how many of them are done.
    std::uint64_t ScanCount() const noexcept;
    std::uint64_t ScanDone() const noexcept;
    const TIPAddrPairList& PairList() const noexcept { return FPairList; }

    // The detail line of a device from its system name and description.
    static std::string DetailText(const std::string& name, const std::string& description);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The address text and the ends of the range in the fields, host order; false
    // when they do not form a range.
    bool RangeFromFields(std::uint32_t& first, std::uint32_t& last) const;
    // Runs on the UI thread, posted by the scan.
    void TakeFound(const std::shared_ptr<TScan>& scan);
    void ShowProgress(const std::shared_ptr<TScan>& scan);
    void ScanEnded(const std::shared_ptr<TScan>& scan);

    TIPAddrPairList FPairList;
    std::shared_ptr<TScan> FScan;   // the current or last scan; null before the first
    TTask FScanTask;
    bool FEditMode = false;
};
