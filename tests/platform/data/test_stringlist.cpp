/*
 * Tests a list of text lines that can be set from and read back as one text, and that calls a
 * handler when it changes. Splitting accepts several kinds of line break, while joining writes a
 * single kind. Edits report a change at once, or once at the end when they are grouped between
 * beginUpdate and endUpdate, which may be nested. An index outside the list raises before anything
 * is altered or reported.
 */
#include "platform/data/datatestutil.h"
#include "platform/data/stringlist.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::test;

namespace {

struct SplitRow
{
    const char *name;
    QString text;
    QStringList lines;
};

void PrintTo(const SplitRow &row, std::ostream *os)
{
    *os << row.name;
}

class StringListSplit : public testing::TestWithParam<SplitRow>
{
};

TEST_P(StringListSplit, SplitsAtAnyLineBreak)
{
    const SplitRow &row = GetParam();
    StringList list;
    list.setText(row.text);
    EXPECT_EQ(list.lines(), row.lines);
    EXPECT_EQ(list.count(), row.lines.size());
}

// A break ends a line and does not start another, so a final break adds nothing and two breaks
// alone are two empty lines. CR LF counts as one break, but LF CR as two, which puts an empty line
// between a and b.
INSTANTIATE_TEST_SUITE_P(
    Texts, StringListSplit,
    testing::Values(SplitRow{"empty", "", {}}, SplitRow{"oneLineWithoutBreak", "SELECT 1", {"SELECT 1"}},
                    SplitRow{"finalBreakAddsNoLine", "a\r\n", {"a"}},
                    SplitRow{"crlf", "a\r\nb\r\n", {"a", "b"}}, SplitRow{"lf", "a\nb", {"a", "b"}},
                    SplitRow{"cr", "a\rb\r", {"a", "b"}},
                    SplitRow{"lfcrIsTwoBreaks", "a\n\rb", {"a", "", "b"}},
                    SplitRow{"emptyLinesKept", "a\r\n\r\nb", {"a", "", "b"}},
                    SplitRow{"onlyABreak", "\r\n", {""}}, SplitRow{"twoBreaks", "\n\n", {"", ""}}),
    [](const testing::TestParamInfo<SplitRow> &row) { return std::string(row.param.name); });

TEST(StringListText, EveryLineEndsWithCrLf)
{
    // No lines give an empty text, with no break at all; a list holding one empty line is a
    // different thing, as the split of a lone break shows.
    EXPECT_EQ(StringList().text(), QString());
    EXPECT_EQ(StringList(QStringList{"a"}).text(), QStringLiteral("a\r\n"));
    EXPECT_EQ(StringList(QStringList{"a", "", "b"}).text(), QStringLiteral("a\r\n\r\nb\r\n"));
    // The round trip of a text without a final break gains one.
    StringList list;
    // The text comes back changed in two ways: its line feed becomes CR LF, and the last line
    // gains a break it did not have.
    list.setText(QStringLiteral("SELECT *\nFROM NM_EASIG"));
    EXPECT_EQ(list.text(), QStringLiteral("SELECT *\r\nFROM NM_EASIG\r\n"));
}

struct EditRow
{
    const char *name;
    // Runs on a list that already holds a and b, so the expected lines include whatever the edit
    // leaves of them.
    std::function<void(StringList &)> edit;
    QStringList after;
};

void PrintTo(const EditRow &row, std::ostream *os)
{
    *os << row.name;
}

class StringListEdits : public testing::TestWithParam<EditRow>
{
};

TEST_P(StringListEdits, FireTheHandlerOnce)
{
    const EditRow &row = GetParam();
    StringList list(QStringList{"a", "b"});
    int fired = 0;
    // Set after the list is filled, so the two starting lines are not counted.
    list.setOnChange([&] { ++fired; });
    row.edit(list);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(list.lines(), row.after);
}

// Inserting at index 2 of a two-line list is allowed and appends. A text of three lines replaces
// the content as one change, not one per line.
INSTANTIATE_TEST_SUITE_P(
    Edits, StringListEdits,
    testing::Values(EditRow{"add", [](StringList &l) { l.add("c"); }, {"a", "b", "c"}},
                    EditRow{"insertAtStart", [](StringList &l) { l.insert(0, "c"); }, {"c", "a", "b"}},
                    EditRow{"insertAtEnd", [](StringList &l) { l.insert(2, "c"); }, {"a", "b", "c"}},
                    EditRow{"replace", [](StringList &l) { l.replace(1, "c"); }, {"a", "c"}},
                    EditRow{"removeAt", [](StringList &l) { l.removeAt(0); }, {"b"}},
                    EditRow{"clear", [](StringList &l) { l.clear(); }, {}},
                    EditRow{"setText", [](StringList &l) { l.setText("x\r\ny\r\nz"); }, {"x", "y", "z"}},
                    EditRow{"assign", [](StringList &l) { l.assign({"x"}); }, {"x"}},
                    EditRow{"severalInsideAnUpdate",
                            [](StringList &l) {
                                l.beginUpdate();
                                l.clear();
                                l.add("x");
                                l.beginUpdate();
                                l.add("y");
                                // This closes only the inner of two open updates, so the handler
                                // must stay silent; the one call comes at the last endUpdate,
                                // after z has been added.
                                l.endUpdate();
                                l.add("z");
                                l.endUpdate();
                            },
                            {"x", "y", "z"}}),
    [](const testing::TestParamInfo<EditRow> &row) { return std::string(row.param.name); });

TEST(StringListUpdate, FiresOnlyAtTheOuterEndAndOnlyAfterAnEdit)
{
    StringList list;
    int fired = 0;
    // The handler reads the list while it is being called. Were it called after the first add, it
    // would find one line and fail.
    list.setOnChange([&] {
        ++fired;
        EXPECT_EQ(list.count(), 2) << "the handler sees the finished edit";
    });
    // An update in which nothing was edited has nothing to report when it ends.
    list.beginUpdate();
    list.endUpdate();
    EXPECT_EQ(fired, 0);
    list.beginUpdate();
    list.beginUpdate();
    list.add("a");
    list.endUpdate();
    EXPECT_EQ(fired, 0);
    // Still inside the outer update, so this second line joins the first in a single report.
    list.add("b");
    list.endUpdate();
    EXPECT_EQ(fired, 1);
    list.endUpdate(); // unbalanced: ignored
    EXPECT_EQ(fired, 1);
    // An empty function removes the handler, after which edits must still work.
    list.setOnChange({});
    list.add("c"); // no handler: nothing to call
    EXPECT_EQ(list.count(), 3);
}

TEST(StringListIndex, OutsideTheListRaisesAndChangesNothing)
{
    StringList list(QStringList{"a"});
    int fired = 0;
    list.setOnChange([&] { ++fired; });
    EXPECT_EQ(messageOf([&] { list.removeAt(1); }), QStringLiteral("List index out of bounds (1)"));
    EXPECT_EQ(messageOf([&] { list.replace(-1, "x"); }), QStringLiteral("List index out of bounds (-1)"));
    // Insertion accepts one position more than the other calls, the end of the list. With one line
    // that is index 1, so 2 is the first to be refused.
    EXPECT_EQ(messageOf([&] { list.insert(2, "x"); }), QStringLiteral("List index out of bounds (2)"));
    EXPECT_EQ(messageOf([&] { list.at(1); }), QStringLiteral("List index out of bounds (1)"));
    EXPECT_EQ(list.lines(), QStringList{"a"});
    // A refused edit must not count as a change, so the handler was never called.
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(list.at(0), QStringLiteral("a"));
}

} // namespace
