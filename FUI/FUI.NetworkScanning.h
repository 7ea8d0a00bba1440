#pragma once
// The IPv4 range of the subnet scan, offered from the machine's own networks
// and the current host's /24; the last choice is remembered for the process.

#include "FUI.BaseDialogWithButtons.h"
#include "IPUtil.Cross.h"

#include <string>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;

class TfmNetworkScanning : public TfmBaseDialogWithButtons
{
    Q_OBJECT
public:
    // hostText: the current switch host name, an address or a name.
    TfmNetworkScanning(QWidget* owner, std::string hostText);

    QFrame* rcScanning;
    QLabel* lbIPLo;
    QLineEdit* edIPLo;
    QLabel* lbIPHi;
    QLineEdit* edIPHi;
    QComboBox* cmbNetworks;

    // The accepted range, both ends IPv4; set by ValidateInput.
    TIPAddrPair Range;
    // One entry per line of cmbNetworks, same order.
    const TIPAddrPairList& PairList() const noexcept { return FPairList; }

    void ValidateInput() override;
    void UpdatePairList();
    void cmbNetworksChange();

    // The index of the range last chosen in any of these dialogs; 0 at start.
    static int LastIndex;

private:
    std::string FHostText;
    TIPAddrPairList FPairList;
};
