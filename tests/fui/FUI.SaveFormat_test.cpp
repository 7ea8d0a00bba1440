/*
 * Checks, twice over, that each new save-format dialog starts on XML, that its radio choices
 * exclude each other, and that OK accepts.
 */
#include "FUI.SaveFormat.h"

#include <gtest/gtest.h>

#include <QRadioButton>

TEST(SaveFormat, EveryDialogStartsOnXML)
{
    for (int round = 0; round < 2; ++round) {
        TfmSaveFormat dialog(nullptr);
        EXPECT_TRUE(dialog.rbXML->isChecked());
        dialog.rbHTML->setChecked(true);
        EXPECT_FALSE(dialog.rbXML->isChecked());   // one choice at a time
        dialog.btOKClick();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
}
