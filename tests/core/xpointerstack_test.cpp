/*
 * Takes one stack through its empty, filled and drained states in steps that build on each other:
 * Pop() and Top() yield nullptr on an empty stack, and GetAt() counts from the bottom.
 */
#include "core/xpointerstack.h"

#include <gtest/gtest.h>

TEST(XPointerStackTest, LastInFirstOut) {
    int a = 0, b = 0, c = 0;
    XPointerStack stack;
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.Top(), nullptr);
    EXPECT_EQ(stack.Count(), 0);

    stack.Push(&a);
    stack.Push(&b);
    EXPECT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.GetAt(0), &a);
    EXPECT_EQ(stack.Top(), &b);
    EXPECT_EQ(stack.Pop(), &b);
    EXPECT_EQ(stack.Top(), &a);
    EXPECT_EQ(stack.Count(), 1);

    stack.Push(&c);
    stack.Push(&c);  // the stack keeps duplicates
    EXPECT_EQ(stack.Pop(), &c);
    EXPECT_EQ(stack.Pop(), &c);
    EXPECT_EQ(stack.Pop(), &a);
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.Count(), 0);
}
