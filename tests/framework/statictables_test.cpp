/*
 * Checks that the three console streams use the UTF-8 codec and that the tables of words for
 * parameter types agree: 21 distinct types, with the list types and the types hidden from usage
 * both drawn from them.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <QTextCodec>

#include "framework/statictables.h"

namespace {

using namespace framework;

TEST(StaticTables, ConsoleStreamsWriteUtf8WhateverTheLocale) {
    EXPECT_EQ(StandardOutput().codec()->name(), QByteArray("UTF-8"));
    EXPECT_EQ(StandardError().codec()->name(), QByteArray("UTF-8"));
    EXPECT_EQ(StandardInput().codec()->name(), QByteArray("UTF-8"));
}

TEST(StaticTables, ListAndUsageWordsAreParameterTypes) {
    QSet<QString> types;
    for (const char* type : kParamTypes) types.insert(QString::fromLatin1(type));
    EXPECT_EQ(types.size(), 21) << "every type word is distinct";
    for (const char* type : kListTypes) EXPECT_TRUE(types.contains(type)) << type;
    for (const char* type : kUsageHiddenTypes) EXPECT_TRUE(types.contains(type)) << type;
}

}  // namespace
