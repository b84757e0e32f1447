/*
 * Checks how a JSON catalogue becomes a two-level tree of tickable nodes, and how the ticks are
 * then read, saved and restored. A node's text, the name followed by the id in parentheses, is
 * what ties the steps together: roles find their category by it, lookups match it, and saved
 * choices are lists of it. Tests of loading build their own tree, while those of lookup and ticks
 * share a fixture whose tree is filled anew for every test.
 */
#include "app/catstree.h"
#include "tests/app/apptest.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

using namespace app;

namespace {

// Reads direct children only, so on a category it gives the roles and nothing deeper; parent must
// not be null.
QStringList Texts(const QTreeWidgetItem* parent) {
    QStringList texts;
    for (int i = 0; i < parent->childCount(); ++i)
        texts.append(parent->child(i)->text(0));
    return texts;
}

QStringList TopTexts(const QTreeWidget& tree) {
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        texts.append(tree.topLevelItem(i)->text(0));
    return texts;
}

// Two categories; roles of the first given with numeric ids, of the second as text.
const char* const kCatalogue = R"({"categories": [
  {"id": 5, "name": "Продажи", "roles": [{"id": 51, "name": "Кассир"}, {"id": 52, "name": "Продавец"}]},
  {"id": "7", "name": "Склад", "extra": true, "roles": [{"id": "71", "name": "Кладовщик"}]}
]})";

class CatalogueTree : public ::testing::Test {
protected:
    void SetUp() override { LoadCatalogue(tree, kCatalogue); }
    // Without a child index it gives the category itself. The category must exist when a child is
    // asked for, since it is dereferenced: node(1, 0) is the first role of the second category.
    QTreeWidgetItem* node(int top, int child = -1) const {
        QTreeWidgetItem* category = tree.topLevelItem(top);
        return child < 0 ? category : category->child(child);
    }
    void check(QTreeWidgetItem* item) const { item->setCheckState(0, Qt::Checked); }

    QTreeWidget tree;
};

TEST(Catalogue, oneCategoryWithTwoRolesGivesOneTopNodeWithItsRolesInOrder) {
    QTreeWidget tree;
    LoadCatalogue(tree, R"({"categories":[{"name":"Продажи","id":5,"roles":[)"
                        R"({"name":"Кассир","id":51},{"name":"Продавец","id":52}]}]})");
    // An assertion, not an expectation: with no top node, topLevelItem(0) would be null and the
    // lines below would dereference it.
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    const QTreeWidgetItem* category = tree.topLevelItem(0);
    EXPECT_EQ(category->text(0), QStringLiteral("Продажи (5)"));
    EXPECT_EQ(Texts(category), (QStringList{QStringLiteral("Кассир (51)"), QStringLiteral("Продавец (52)")}));
    EXPECT_FALSE(category->isExpanded());
    // Every node carries its own unchecked box, and a parent's check never spreads.
    EXPECT_EQ(category->checkState(0), Qt::Unchecked);
    EXPECT_EQ(category->child(1)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(category->flags().testFlag(Qt::ItemIsAutoTristate));
}

// A role's category is found through the id in the node's text, and the first match wins: both
// nodes end in "(5)", so the second category's role 9 lands under the first.
TEST(Catalogue, sameIdTwiceRolesGoToTheEarlierNode) {
    QTreeWidget tree;
    LoadCatalogue(tree, R"({"categories":[{"name":"Первая","id":5,"roles":[]},)"
                        R"({"name":"Вторая","id":5,"roles":[{"name":"Роль","id":9}]}]})");
    ASSERT_EQ(TopTexts(tree), (QStringList{QStringLiteral("Первая (5)"), QStringLiteral("Вторая (5)")}));
    EXPECT_EQ(Texts(tree.topLevelItem(0)), QStringList{QStringLiteral("Роль (9)")});
    EXPECT_EQ(tree.topLevelItem(1)->childCount(), 0);
}

TEST(Catalogue, earlierNameEndingInTheIdGroupTakesTheRoles) {
    QTreeWidget tree;
    // The delimiter j is needed because the name holds a parenthesis followed by a quote, which
    // would end a plain raw string. The first node's text becomes "Склад (7) (1)", which also
    // holds "(7)", so it takes role 70 from the real category 7.
    LoadCatalogue(tree, R"j({"categories":[{"name":"Склад (7)","id":1,"roles":[]},)j"
                        R"j({"name":"Логистика","id":7,"roles":[{"name":"Водитель","id":70}]}]})j");
    EXPECT_EQ(Texts(tree.topLevelItem(0)), QStringList{QStringLiteral("Водитель (70)")});
}

TEST(Catalogue, emptyOrBrokenCatalogueLeavesTheTreeEmpty) {
    // Unusable text is treated like an empty catalogue: no exception may leave the loader here,
    // unlike for a file that is missing.
    for (const char* text : {R"({"categories":[]})", "", "not json", R"({"other":1})"}) {
        SCOPED_TRACE(text);
        QTreeWidget tree;
        LoadCatalogue(tree, text);
        EXPECT_EQ(tree.topLevelItemCount(), 0);
    }
}

TEST(Catalogue, missingFileRaisesFailureNamingIt) {
    QTreeWidget tree;
    try {
        LoadCatalogueFile(tree, QStringLiteral("/nonexistent/cats.html"));
        // FAIL returns from the test instead of throwing by default, so the catch below does not
        // swallow it.
        FAIL() << "no failure";
    } catch (const std::exception& failure) {
        EXPECT_NE(std::string(failure.what()).find("cats.html"), std::string::npos) << failure.what();
    }
}

TEST_F(CatalogueTree, findCategoryNodeByIdPrefersTheTopLevel) {
    // The search starts at the given node and goes on to its later siblings and their roles, which
    // is why the first category leads to 7 and 71 under the second.
    EXPECT_EQ(FindCategoryNodeById(tree.topLevelItem(0), QStringLiteral("7")), node(1));
    EXPECT_EQ(FindCategoryNodeById(tree.topLevelItem(0), QStringLiteral("52")), node(0, 1));
    EXPECT_EQ(FindCategoryNodeById(tree.topLevelItem(0), QStringLiteral("71")), node(1, 0));
    EXPECT_EQ(FindCategoryNodeById(tree.topLevelItem(0), QStringLiteral("8")), nullptr);
    EXPECT_EQ(FindCategoryNodeById(nullptr, QStringLiteral("5")), nullptr);
    // A role whose text holds the id loses to a later top-level node holding it.
    node(0, 0)->setText(0, QStringLiteral("Кассир (7)"));
    EXPECT_EQ(FindCategoryNodeById(tree.topLevelItem(0), QStringLiteral("7")), node(1));
}

TEST_F(CatalogueTree, collectCheckedCodesGivesNameAndCodeOfEveryCheckedNodeInTreeOrder) {
    EXPECT_EQ(CollectCheckedCodes(tree.topLevelItem(0)), QString());

    check(node(0));
    EXPECT_EQ(CollectCheckedCodes(tree.topLevelItem(0)), QStringLiteral("Продажи=5"));

    // Ticks stay from step to step, so the category has to be cleared for the next result to show
    // that a ticked role counts under an unticked parent.
    node(0)->setCheckState(0, Qt::Unchecked);
    check(node(0, 1));
    check(node(1, 0));
    EXPECT_EQ(CollectCheckedCodes(tree.topLevelItem(0)), QStringLiteral("Продавец=52;Кладовщик=71"));

    // Roles 52 and 71 are still ticked from the step before, so these three make all five. The
    // result follows the tree, not the order of ticking.
    check(node(0));
    check(node(0, 0));
    check(node(1));
    EXPECT_EQ(CollectCheckedCodes(tree.topLevelItem(0)),
              QStringLiteral("Продажи=5;Кассир=51;Продавец=52;Склад=7;Кладовщик=71"));
    // Starting at the second category leaves out the first one's nodes, as earlier siblings are
    // not visited.
    EXPECT_EQ(CollectCheckedCodes(tree.topLevelItem(1)), QStringLiteral("Склад=7;Кладовщик=71"));
}

TEST_F(CatalogueTree, saveThenRestoreRoundTripAndExpandsParentsOfCheckedRoles) {
    check(node(0, 1));
    check(node(1));
    // An entry already in the list shows that saving appends. It matches no node, so the restore
    // below has to pass over it, and mid(1) drops it from the comparison.
    QStringList saved{QStringLiteral("kept")};
    SaveCheckedNodes(tree, saved);
    EXPECT_EQ(saved, (QStringList{QStringLiteral("kept"), QStringLiteral("Продавец (52)"),
                                  QStringLiteral("Склад (7)")}));

    QTreeWidget other;
    LoadCatalogue(other, kCatalogue);
    RestoreCheckedNodes(other, saved);
    QStringList again;
    SaveCheckedNodes(other, again);
    EXPECT_EQ(again, saved.mid(1));
    EXPECT_TRUE(other.topLevelItem(0)->isExpanded());
    // Its own tick does not open a category: only a ticked role, hidden while the parent is
    // collapsed, does.
    EXPECT_FALSE(other.topLevelItem(1)->isExpanded());
}

TEST_F(CatalogueTree, restoreIgnoresLetterCaseAndUnchecksWhatIsNotListed) {
    check(node(0));
    RestoreCheckedNodes(tree, {QStringLiteral("кАССИР (51)"), QStringLiteral("Нет такой (99)")});
    EXPECT_EQ(node(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(node(0, 0)->checkState(0), Qt::Checked);

    // An empty list is a choice of nothing, not a request to leave the ticks alone: role 51,
    // ticked above, is cleared.
    RestoreCheckedNodes(tree, {});
    QStringList checked;
    SaveCheckedNodes(tree, checked);
    EXPECT_TRUE(checked.isEmpty());
}

} // namespace
