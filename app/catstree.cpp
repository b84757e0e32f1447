/*
 * Builds a tree of check boxes from a parsed catalogue and turns its check marks into strings and
 * back. A node keeps its id only inside its text, so lookup, the code entries and restoring a
 * choice all work on that text. Loading adds each category and then hangs its roles under the node
 * found for the category's id, using an index of the top level. Reading and restoring walk all
 * levels.
 */
#include "app/catstree.h"

#include "scraper/catalogue.h"

#include <QHash>
#include <QSet>
#include <QTreeWidget>

#include <functional>

namespace {

// FindCategoryNodeById over the top level, kept up to date as nodes are
// added, so a catalogue of many categories loads in linear time. The ids a
// node's text holds in the pattern " (" + id + ")" are, for ids without ")",
// exactly the texts between each " (" and the first ")" after it.
class TopLevelIds {
public:
    // Nodes already in the tree are indexed first, so a second load puts roles under an earlier
    // category with the same id.
    explicit TopLevelIds(const QTreeWidget& tree) {
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            add(tree.topLevelItem(i));
    }

    void add(QTreeWidgetItem* node) {
        const QString text = node->text(0);
        // The search resumes one character after each match, so overlapping candidates count too:
        // "A (b (5)" yields both "b (5" and "5".
        for (qsizetype open = text.indexOf(QLatin1String(" (")); open >= 0;
             open = text.indexOf(QLatin1String(" ("), open + 1)) {
            const qsizetype close = text.indexOf(u')', open + 2);
            // With no ")" after this " (", no later one can have it either.
            if (close < 0)
                break;
            const QString id = text.mid(open + 2, close - open - 2);
            // The earliest node keeps a repeated id, as a search from the first sibling would find
            // it.
            if (!first_.contains(id))
                first_.insert(id, node);
        }
    }

    QTreeWidgetItem* find(const QTreeWidget& tree, const QString& id) const {
        // Index keys end before the first ")", so an id containing one can only be found by the
        // full search.
        if (!id.contains(u')')) {
            if (QTreeWidgetItem* node = first_.value(id))
                return node;
        }
        return FindCategoryNodeById(tree.topLevelItem(0), id);
    }

private:
    QHash<QString, QTreeWidgetItem*> first_;
};

// Past the last sibling, child() and topLevelItem() return null, which ends the callers' loops.
// The const_casts are there because Qt's index lookups take non-const pointers.
QTreeWidgetItem* NextSibling(const QTreeWidgetItem* item) {
    if (QTreeWidgetItem* parent = item->parent())
        return parent->child(parent->indexOfChild(const_cast<QTreeWidgetItem*>(item)) + 1);
    if (QTreeWidget* tree = item->treeWidget())
        return tree->topLevelItem(tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) + 1);
    return nullptr;
}

// The node comes back without a parent; the caller must attach it to the tree or to another node,
// which then owns it.
QTreeWidgetItem* NewNode(const QString& text) {
    auto* node = new QTreeWidgetItem(QStringList{text});
    // Every node has its own box; a parent's check never spreads to its children.
    node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    node->setCheckState(0, Qt::Unchecked);
    return node;
}

// Name before the first " (", code from there up to the first ")" after it.
QString CodeEntry(const QString& text) {
    const qsizetype open = text.indexOf(QLatin1String(" ("));
    // A text without " (" still gives an entry, with an empty code: "Sales" becomes "Sales=",
    // while "Sales (12)" becomes "Sales=12".
    if (open < 0)
        return text + u'=';
    const qsizetype codeStart = open + 2;
    const qsizetype close = text.indexOf(u')', codeStart);
    const QString code = close < 0 ? text.mid(codeStart) : text.mid(codeStart, close - codeStart);
    return text.left(open) + u'=' + code;
}

void ForEachNode(const QTreeWidget& tree, const std::function<void(QTreeWidgetItem*)>& visit) {
    // Held in a std::function so that the lambda can call itself; a parent is visited before its
    // children.
    const std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* node) {
        visit(node);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        walk(tree.topLevelItem(i));
}

} // namespace

namespace app {

QString CategoryNodeText(const QString& name, const QString& id) {
    return name + QLatin1String(" (") + id + u')';
}

namespace {

void AddCatalogue(QTreeWidget& tree, const QList<scraper::CatalogueCategory>& catalogue) {
    TopLevelIds topLevel(tree);
    // Tree and index grow together; a node added to the tree alone would be missed by the index.
    const auto addTopLevel = [&](QTreeWidgetItem* node) {
        tree.addTopLevelItem(node);
        topLevel.add(node);
    };
    for (const scraper::CatalogueCategory& category : catalogue) {
        // The category goes in before its roles so that they can find it. A repeated id gets a
        // node of its own, but its roles join the first one.
        addTopLevel(NewNode(CategoryNodeText(category.name, category.id)));
        for (const scraper::CatalogueRole& role : category.roles) {
            QTreeWidgetItem* node = NewNode(CategoryNodeText(role.name, role.id));
            if (QTreeWidgetItem* parent = topLevel.find(tree, category.id))
                parent->addChild(node);
            else
                addTopLevel(node);
        }
    }
}

} // namespace

void LoadCatalogue(QTreeWidget& tree, QByteArrayView utf8Json) {
    AddCatalogue(tree, scraper::ParseCatalogue(utf8Json));
}

void LoadCatalogueFile(QTreeWidget& tree, const QString& path) {
    // Reading finishes before the tree is touched, so a Failure leaves it as it was.
    AddCatalogue(tree, scraper::ReadCatalogueFile(path));
}

} // namespace app

QTreeWidgetItem* FindCategoryNodeById(QTreeWidgetItem* first, const QString& id) {
    // An empty name leaves just the bracketed id, " (2)" for 2, which does not match inside "
    // (12)".
    const QString pattern = app::CategoryNodeText(QString(), id);
    for (QTreeWidgetItem* node = first; node; node = NextSibling(node)) {
        if (node->text(0).contains(pattern))
            return node;
    }
    // Children are searched only after the whole level has failed, so a sibling's match wins over
    // a deeper one under an earlier node. A leaf passes null and ends the recursion.
    for (QTreeWidgetItem* node = first; node; node = NextSibling(node)) {
        if (QTreeWidgetItem* found = FindCategoryNodeById(node->child(0), id))
            return found;
    }
    return nullptr;
}

QString CollectCheckedCodes(const QTreeWidgetItem* first) {
    QStringList entries;
    for (const QTreeWidgetItem* node = first; node; node = NextSibling(node)) {
        if (node->checkState(0) == Qt::Checked)
            entries.append(CodeEntry(node->text(0)));
        // Children are read whether or not the parent is checked; checked "A (1)" over checked "B
        // (2)" gives "A=1;B=2".
        if (node->childCount() > 0) {
            const QString below = CollectCheckedCodes(node->child(0));
            // An empty result is left out, or join would put in a stray ";".
            if (!below.isEmpty())
                entries.append(below);
        }
    }
    return entries.join(u';');
}

void SaveCheckedNodes(const QTreeWidget& tree, QStringList& list) {
    ForEachNode(tree, [&](QTreeWidgetItem* node) {
        if (node->checkState(0) == Qt::Checked)
            list.append(node->text(0));
    });
}

namespace {

// Checks the nodes `wanted` says yes to and unchecks the rest; a checked
// node's parents are expanded so it shows.
void CheckNodes(QTreeWidget& tree, const std::function<bool(const QTreeWidgetItem*)>& wanted) {
    ForEachNode(tree, [&](QTreeWidgetItem* node) {
        const bool checked = wanted(node);
        node->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        if (checked) {
            // Starts at the parent: ancestors are opened but their check marks are left to their
            // own visit.
            for (QTreeWidgetItem* up = node->parent(); up; up = up->parent())
                up->setExpanded(true);
        }
    });
}

} // namespace

void RestoreCheckedNodes(QTreeWidget& tree, const QStringList& list) {
    QSet<QString> wanted;
    // Both sides are case-folded, so the comparison ignores letter case; every node sharing a
    // listed text gets checked.
    for (const QString& line : list)
        wanted.insert(line.toCaseFolded());
    CheckNodes(tree,
               [&](const QTreeWidgetItem* node) { return wanted.contains(node->text(0).toCaseFolded()); });
}

void CheckCategoryCodes(QTreeWidget& tree, const QStringList& entries) {
    // Each entry must be a single "name=code", already split at ";", and must match in full,
    // letter case included.
    const QSet<QString> wanted(entries.begin(), entries.end());
    CheckNodes(tree, [&](const QTreeWidgetItem* node) { return wanted.contains(CodeEntry(node->text(0))); });
}
