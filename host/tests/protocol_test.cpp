#include "corvane/host/protocol.hpp"

#include <gtest/gtest.h>

namespace corvane::host {
namespace {

TEST(IsValidCall, Accepted) {
    for (const char* call : {"N0CALL", "N0CALL-1", "N0CALL-9", "N0CALL-10", "N0CALL-15", "N0CALL-R", "N0CALL-T", "K1A",
                             "1AB", "123", "DL1ABCD", "VK2XYZ-12"})
        EXPECT_TRUE(is_valid_call(call)) << call;
}

TEST(IsValidCall, Refused) {
    for (const char* call : {
             "",         "N0CALL-0", "N0CALL-16", "N0CALL-01", "N0CALL-00",  "N0CALL-",       "N0CALL-1-2",
             "N0CALL-r", "N0CALL-t", "N0CALL-R1", "N0CALL-TR", "N0CALL-100", "N0CALL--1",
             "NOCALL",    // letter O where the digit zero belongs: no digit at all
             "N0",        // base of two characters
             "N0CALLSX",  // base of eight characters
             "n0call",    // lower case as it stands
             "N0 CALL",  " N0CALL",  "N0CALL ",   "N0CALL-1 ", "-1",         "N0C\xc3\x84LL", "N0CALL-\xef\xbc\x91",
         })
        EXPECT_FALSE(is_valid_call(call)) << '"' << call << '"';
}

}  // namespace
}  // namespace corvane::host
