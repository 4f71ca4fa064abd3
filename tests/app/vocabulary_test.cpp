/*
 * Pins the transfer type rows and the status texts to their indexes, so that reordering a table or
 * changing a text shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/transfer_vocabulary.h"

using namespace nuv;

TEST(TransferVocabulary, TypeListRowsInOrder) {
    ASSERT_EQ(kTransferTypeRows, 4);
    EXPECT_STREQ(kTransferTypes[0].listText, "Read data from KV318 System");
    EXPECT_EQ(kTransferTypes[0].type, 128);
    EXPECT_EQ(kTransferTypes[1].type, 703);
    EXPECT_EQ(kTransferTypes[2].type, 144);
    EXPECT_STREQ(kTransferTypes[3].listText, "Calibration of KV318 System");
    EXPECT_EQ(kTransferTypes[3].type, 143);
}

TEST(TransferVocabulary, StatusTextsAndScratchLine) {
    ResetStatusScratch();
    EXPECT_EQ(std::string(StatusText(10)), std::string(104, '_'));
    EXPECT_STREQ(StatusText(0), "Connect error!");
    // Texts are compared byte for byte, odd spellings included; correcting one in the table alone
    // fails here.
    EXPECT_STREQ(StatusText(4), "Wrong format of transmision!");
    EXPECT_STREQ(StatusText(6), "Makeing...");
    EXPECT_STREQ(StatusText(8), "Test %u /binatry transmision/ ...");
    EXPECT_STREQ(StatusText(11), "Active...");
    EXPECT_STREQ(StatusText(12), "");
    // The boundary: 5 is not yet running, 6 ("Makeing...") is the first index checked that is.
    EXPECT_FALSE(IsRunning(5));
    EXPECT_TRUE(IsRunning(6));
}
