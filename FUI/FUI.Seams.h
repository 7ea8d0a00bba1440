#pragma once
// Everything the desktop windows reach outside themselves goes through one of
// these replaceable functions: message boxes, file dialogs, the opener, the
// clock, the collectors, the network look-ups and the windows that another
// window opens. The program uses the defaults; tests swap single entries (see
// TSeamsOverride) and restore them afterwards.

#include <QDateTime>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;
class TCustomIfList;
class TCustomNetIO;
class TCustomPing;
class TDiscoveryList;
struct THWAddr;
class TSNMPBasicDeviceInfo;
class TSNMPExtraDeviceInfo;
class TSNMPRouterInfo;
class TSNMPSwitchInfo;

// What the preferences dialog shows and edits; the main window fills it from its
// settings and takes the values back after OK.
struct TPreferenceValues
{
    bool HorGridLines = false;
    bool VerGridLines = false;
    std::uint32_t OddRowColor = 0;      // ARGB; 0 = no colour
    std::uint32_t EvenRowColor = 0;
    std::uint32_t HighlightColor = 0;
    int MACFormatIndex = 0;             // 0 "AA-BB-CC-DD-EE-FF", 1 "AA:BB:CC:DD:EE:FF", 2 "AABBCCDDEEFF"
    int DelimiterChoice = 0;            // 0 "System default", 1 "Custom"
    QString Delimiter;                  // the delimiter edit
    int EncodingIndex = 0;
    bool FullRow = false;
    bool ScanNetwork = true;
    double ScanAttempt = 1;             // the attempts number box
};

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };

struct TUISeams
{
    // A modal message box; the result is the button chosen, or the escape
    // button when the box was closed without a choice. Texts are plain text.
    std::function<QMessageBox::StandardButton(QWidget* parent, TMsgDlgType type, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)>
        MessageDlg;
    // File dialogs; an empty result means cancelled.
    std::function<QString(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)>
        GetOpenFileName;
    std::function<QString(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)>
        GetSaveFileName;
    // Starts a program with its arguments, detached; never a shell text. False when
    // it cannot be started.
    std::function<bool(const QString& program, const QStringList& arguments)> StartDetached;
    std::function<QDateTime()> Now;

    std::function<std::unique_ptr<TSNMPBasicDeviceInfo>()> NewBasicDeviceInfo;
    std::function<std::unique_ptr<TSNMPExtraDeviceInfo>()> NewExtraDeviceInfo;
    std::function<std::unique_ptr<TSNMPSwitchInfo>()> NewSwitchInfo;
    std::function<std::unique_ptr<TSNMPRouterInfo>()> NewRouterInfo;
    std::function<std::unique_ptr<TCustomIfList>()> NewIfList;
    std::function<std::unique_ptr<TCustomNetIO>()> NewNetIO;
    std::function<std::unique_ptr<TCustomPing>()> NewPing;

    // The device discovery dialog: fills list with the chosen devices and
    // returns true on OK.
    std::function<bool(bool singleSelection, TDiscoveryList& list, QWidget* owner)> Discovery;
    // The device information window, shown modally with the values of the
    // collectors that answered (null for one that did not) and the noData lines
    // naming the devices that were asked and gave nothing; withChassis adds the
    // chassis entries of extended collectors after their system values.
    std::function<void(QWidget* owner, const TSNMPBasicDeviceInfo* switchInfo,
                       const TSNMPBasicDeviceInfo* routerInfo, bool withChassis, const QStringList& noData)>
        ShowDeviceInfo;
    // The MAC address database window, shown modally: with a MAC, opened on that
    // client's history (ShowModalFor); null shows it without a preselected MAC.
    // Raises when the history cannot be read.
    std::function<void(QWidget* owner, const THWAddr* mac)> ShowHWDB;
    // The about box, shown without waiting; it frees itself when closed.
    std::function<void(QWidget* owner)> ShowAbout;
    // The preferences dialog, shown modally on values; true, and values taken
    // back, on OK. Unset counts as cancelled.
    std::function<bool(QWidget* owner, TPreferenceValues& values)> Preferences;
};

// The process-wide seams, filled with the defaults on first use. UI thread only,
// except the collector and look-up factories, which workers may call.
TUISeams& Seams();

// Restores every seam when it goes out of scope.
class TSeamsOverride
{
public:
    TSeamsOverride() : FSaved(Seams()) {}
    ~TSeamsOverride() { Seams() = FSaved; }
    TSeamsOverride(const TSeamsOverride&) = delete;
    TSeamsOverride& operator=(const TSeamsOverride&) = delete;

private:
    TUISeams FSaved;
};
