#pragma once
// The settings file keeps an external application's shortcut as a 16-bit code: the
// modifier bits 0x1000 (command), 0x2000 (shift), 0x4000 (ctrl) and 0x8000 (alt)
// plus a virtual key code in the low byte (0x41 'A', 0x70 F1, 0xBC ',' ...). Qt
// wants key sequences; the command modifier becomes Ctrl, as on every other
// desktop here.

#include <QKeySequence>

#include <cstdint>

// An empty sequence for 0 and for a code whose key has no Qt equivalent.
QKeySequence ShortCutToKeySequence(std::uint16_t shortCut);
// The code of the first key of the sequence; 0 when it has none or the key has no code.
std::uint16_t KeySequenceToShortCut(const QKeySequence& sequence);
