/*
 * Lets the user choose the IPv4 range for a subnet scan. The constructor builds a combo box of
 * candidate ranges above two address edits. UpdatePairList fills FPairList and the combo in step,
 * from the interfaces that Seams().NewIfList reports plus the host's /24 when the host lies
 * outside all of them. Choosing a line copies its ends into the edits and records the index in the
 * static LastIndex, so the next dialog opens on it. ValidateInput parses both edits into Range or
 * throws EInputError.
 */
#include "FUI.NetworkScanning.h"

#include "FUI.Seams.h"
#include "FUI.UIHelpers.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

// Shared by every instance of the dialog; UpdatePairList falls back to no selection when this
// index is past the current list.
int TfmNetworkScanning::LastIndex = 0;

namespace {

QString RangeText(std::uint32_t lo, std::uint32_t hi)
{
    return ToQ(IPv4ToStr(lo) + " - " + IPv4ToStr(hi));
}

// IPv4 only: any other text, IPv6 included, is no address here.
bool ParseIPv4(const QLineEdit* edit, TIPAddr& addr)
{
    std::uint32_t v4Addr = 0;
    // Surrounding blanks are trimmed first; on failure addr is left untouched.
    if (!TryStrToIPv4(FromQ(edit->text().trimmed()), v4Addr))
        return false;
    addr = TIPAddr(v4Addr);
    return true;
}

} // namespace

TfmNetworkScanning::TfmNetworkScanning(QWidget* owner, std::string hostText)
    : TfmBaseDialogWithButtons(owner),
      rcScanning(new QFrame(Client)),
      lbIPLo(new QLabel(QStringLiteral("IPv4 from"), Client)),
      edIPLo(new QLineEdit(Client)),
      lbIPHi(new QLabel(QStringLiteral("IPv4 to"), Client)),
      edIPHi(new QLineEdit(Client)),
      cmbNetworks(new QComboBox(rcScanning)),
      FHostText(std::move(hostText))
{
    setWindowTitle(QStringLiteral("Network Scanning"));
    SetClientSize(390, 228);
    rcScanning->setObjectName(QStringLiteral("rcScanning"));
    rcScanning->setFrameShape(QFrame::StyledPanel);
    rcScanning->setBackgroundRole(QPalette::AlternateBase);
    rcScanning->setAutoFillBackground(true);
    // The combo box sits alone in the shaded frame, above the grid of address fields.
    auto* band = new QVBoxLayout(rcScanning);
    band->addWidget(cmbNetworks);
    lbIPLo->setBuddy(edIPLo);
    lbIPHi->setBuddy(edIPHi);
    auto* fields = new QGridLayout;
    fields->addWidget(lbIPLo, 0, 0);
    fields->addWidget(edIPLo, 0, 1);
    fields->addWidget(lbIPHi, 1, 0);
    fields->addWidget(edIPHi, 1, 1);
    auto* layout = new QVBoxLayout(Client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rcScanning);
    layout->addLayout(fields);
    layout->addStretch(1);

    // Filled before the signal is connected: adding the first item makes index 0 current, and a
    // connected handler would then overwrite the remembered LastIndex with 0.
    UpdatePairList();
    connect(cmbNetworks, &QComboBox::currentIndexChanged, this, [this] { cmbNetworksChange(); });
}

void TfmNetworkScanning::UpdatePairList()
{
    // Both are cleared together so that entry i of FPairList always matches line i of the combo
    // box.
    FPairList.clear();
    cmbNetworks->clear();
    const std::unique_ptr<TCustomIfList> interfaces = Seams().NewIfList();
    for (int i = 0; i < interfaces->Count(); ++i) {
        const TIfItem& item = interfaces->Items(i);
        const auto& addrs = item.IPv4AddrList();
        const auto& masks = item.IPv4MaskList();
        // Address j is paired with mask j; an address or mask without a partner is dropped.
        for (std::size_t j = 0; j < addrs.size() && j < masks.size(); ++j) {
            std::uint32_t lo = 0;
            std::uint32_t hi = 0;
            // Pairs that GetHiLoFromAddrMask rejects add nothing, so the combo box and FPairList
            // stay aligned.
            if (!GetHiLoFromAddrMask(addrs[j], masks[j], lo, hi))
                continue;
            FPairList.emplace_back(lo, hi);
            cmbNetworks->addItem(RangeText(lo, hi));
        }
    }

    std::uint32_t host = 0;
    // Only host text that parses as IPv4 gets an extra range; a host name adds nothing.
    if (TryStrToIPv4(FHostText, host)) {
        const TIPAddr hostAddr(host);
        const bool local = std::any_of(FPairList.begin(), FPairList.end(), [&](const TIPAddrPair& pair) {
            return hostAddr.InRange(pair.FLo, pair.FHi);
        });
        if (!local) {
            // Network byte order: the first octet is the lowest byte.
            const std::uint32_t lo = host & SwapIPv4(0xFFFFFF00u);
            const std::uint32_t hi = lo | SwapIPv4(0x000000FFu);
            FPairList.emplace_back(lo, hi);
            cmbNetworks->addItem(RangeText(lo, hi));
        }
    }

    // A remembered index beyond today's list, or an empty list, gives -1, and the edits are then
    // cleared.
    cmbNetworks->setCurrentIndex(LastIndex < cmbNetworks->count() ? LastIndex : -1);
    // Called directly because setCurrentIndex does not signal when the index is unchanged, and on
    // the first fill the handler is not yet connected.
    cmbNetworksChange();
}

void TfmNetworkScanning::cmbNetworksChange()
{
    const int index = cmbNetworks->currentIndex();
    if (index < 0 || index >= static_cast<int>(FPairList.size())) {
        edIPLo->clear();
        edIPHi->clear();
        return;
    }
    // Stored before the edits are filled; index -1 or an out-of-range index never reaches this
    // point.
    LastIndex = index;
    edIPLo->setText(ToQ(FPairList[static_cast<std::size_t>(index)].FLo.GetAsString()));
    edIPHi->setText(ToQ(FPairList[static_cast<std::size_t>(index)].FHi.GetAsString()));
}

void TfmNetworkScanning::ValidateInput()
{
    TfmBaseDialogWithButtons::ValidateInput();
    // The labels' texts name the fields in the emptiness checks.
    CheckIfEmpty(edIPLo, lbIPLo->text());
    CheckIfEmpty(edIPHi, lbIPHi->text());
    TIPAddr from;
    TIPAddr to;
    // The && stops after a bad "from", so to is then left at its default.
    const bool parsed = ParseIPv4(edIPLo, from) && ParseIPv4(edIPHi, to);
    // Range is assigned even when the check below throws.
    Range = TIPAddrPair(from, to);
    if (!parsed || !Range.GetIsRange())
        throw EInputError("Incorrect IP address range");
}
