/*
 * Converts between the settings file's 16-bit shortcut codes and Qt key sequences, through
 * KeyOfCode and CodeOfKey. Letters and digits keep their code, 0x70 onward maps to F1 to F24 in
 * order, and every other key goes through KeyTable. Modifiers are translated bit by bit once the
 * key is known. A key that neither direction knows gives an empty sequence or 0, so callers can
 * treat both alike as no shortcut.
 */
#include "FUI.ShortCuts.h"

#include <array>
#include <utility>

namespace {

constexpr std::uint16_t scCommand = 0x1000;
constexpr std::uint16_t scShift = 0x2000;
constexpr std::uint16_t scCtrl = 0x4000;
constexpr std::uint16_t scAlt = 0x8000;

// Virtual key codes that are not simply a letter, a digit or a function key.
constexpr std::array<std::pair<std::uint8_t, Qt::Key>, 30> KeyTable{{
    {0x08, Qt::Key_Backspace}, {0x09, Qt::Key_Tab},      {0x0D, Qt::Key_Return},   {0x1B, Qt::Key_Escape},
    {0x20, Qt::Key_Space},     {0x21, Qt::Key_PageUp},   {0x22, Qt::Key_PageDown}, {0x23, Qt::Key_End},
    {0x24, Qt::Key_Home},      {0x25, Qt::Key_Left},     {0x26, Qt::Key_Up},       {0x27, Qt::Key_Right},
    {0x28, Qt::Key_Down},      {0x2D, Qt::Key_Insert},   {0x2E, Qt::Key_Delete},   {0x6A, Qt::Key_Asterisk},
    {0x6B, Qt::Key_Plus},      {0x6D, Qt::Key_Minus},    {0x6F, Qt::Key_Slash},    {0xBA, Qt::Key_Semicolon},
    {0xBB, Qt::Key_Equal},     {0xBC, Qt::Key_Comma},    {0xBD, Qt::Key_Minus},    {0xBE, Qt::Key_Period},
    {0xBF, Qt::Key_Slash},     {0xC0, Qt::Key_QuoteLeft}, {0xDB, Qt::Key_BracketLeft}, {0xDC, Qt::Key_Backslash},
    {0xDD, Qt::Key_BracketRight}, {0xDE, Qt::Key_Apostrophe},
}};

// Returns 0 for a code that no branch matches, which ShortCutToKeySequence treats as no shortcut.
int KeyOfCode(std::uint8_t code)
{
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
        return code;   // Qt's key values for letters and digits are their ASCII codes
    // 0x70 to 0x87 is 24 codes, F1 to F24 in order; for example 0x7B gives Qt::Key_F1 + 11, which
    // is F12.
    if (code >= 0x70 && code <= 0x87)
        return Qt::Key_F1 + (code - 0x70);
    for (const auto& [vk, key] : KeyTable)
        if (vk == code)
            return key;
    return 0;
}

std::uint8_t CodeOfKey(int key)
{
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
        return static_cast<std::uint8_t>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<std::uint8_t>(0x70 + (key - Qt::Key_F1));
    // The first entry wins where two codes give one key (the keypad's and the main '-').
    for (const auto& [vk, qtKey] : KeyTable)
        if (qtKey == key)
            return vk;
    return 0;
}

} // namespace

QKeySequence ShortCutToKeySequence(std::uint16_t shortCut)
{
    const int key = KeyOfCode(static_cast<std::uint8_t>(shortCut & 0xFF));
    // The 0x0F00 bits are neither a modifier nor part of the key byte, so a code with any of them
    // set is rejected rather than partly read.
    if (key == 0 || (shortCut & 0x0F00) != 0)
        return {};
    int modifiers = 0;
    // Command and Ctrl both become Ctrl, so 0x1041 reads back through KeySequenceToShortCut as
    // 0x4041, not 0x1041.
    if (shortCut & (scCommand | scCtrl))
        modifiers |= Qt::CTRL;
    if (shortCut & scShift)
        modifiers |= Qt::SHIFT;
    if (shortCut & scAlt)
        modifiers |= Qt::ALT;
    // For example 0x6041: 0x4000 gives Ctrl, 0x2000 gives Shift and 0x41 gives A, so the result is
    // Ctrl+Shift+A.
    return QKeySequence(modifiers | key);
}

std::uint16_t KeySequenceToShortCut(const QKeySequence& sequence)
{
    if (sequence.isEmpty())
        return 0;
    // Only the first combination of a multi-key sequence is kept; the rest are dropped.
    const QKeyCombination combination = sequence[0];
    const std::uint8_t code = CodeOfKey(combination.key());
    if (code == 0)
        return 0;
    std::uint16_t shortCut = code;
    // Only Ctrl, Shift and Alt are carried over; any other modifier, Meta included, is lost.
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        shortCut |= scCtrl;
    if (modifiers & Qt::ShiftModifier)
        shortCut |= scShift;
    if (modifiers & Qt::AltModifier)
        shortCut |= scAlt;
    return shortCut;
}
