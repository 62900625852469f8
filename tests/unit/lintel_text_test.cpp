// Texts across the library's edge.
#include "door/lintel_text.h"

#include <gtest/gtest.h>

TEST(LintelText, CopiesOutAndBackWithNulsInside)
{
    // The length 3 keeps the b, which a bare literal would lose at the NUL.
    std::string bytes("a\0b", 3);
    LintelText text = NewLintelText(bytes);
    ASSERT_EQ(3, text.length);
    EXPECT_EQ('\0', text.data[3]);
    EXPECT_EQ(bytes, TakeLintelText(text));
}

TEST(LintelText, WritesBackOnlyWhatFits)
{
    char buffer[6] = "abc";
    LintelText text{buffer, 3, 6};
    // Five letters and their NUL fill the 6 bytes exactly.
    WriteBackLintelText(text, "hello");
    EXPECT_STREQ("hello", buffer);
    // This needs 8 bytes, so the old text stays, not a cut one.
    WriteBackLintelText(text, "toolong");
    EXPECT_STREQ("hello", buffer);
}
