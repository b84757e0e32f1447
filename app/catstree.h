// The category tree: the catalogue file loaded into check boxes on two
// levels, the checked nodes read back as the search's category filter, and
// the choice saved and restored as node texts.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;

// A node's text: the name, a blank and the id in parentheses.
namespace app {

QString CategoryNodeText(const QString& name, const QString& id);

// Adds the catalogue's categories (top level) and their roles (children) at
// the end of the tree, in catalogue order. Roles go under the first node
// FindCategoryNodeById finds for their category's id.
void LoadCatalogue(QTreeWidget& tree, QByteArrayView utf8Json);
// The same from a file read whole; raises Failure when it cannot be read.
void LoadCatalogueFile(QTreeWidget& tree, const QString& path);

// The first node, among first and its following siblings, whose text holds
// " (" + id + ")"; failing that, the same search below each of them in turn.

} // namespace app

QTreeWidgetItem* FindCategoryNodeById(QTreeWidgetItem* first, const QString& id);

// "name=code" of every checked node among first, its following siblings and
// all their descendants, in tree order, joined by ";".
QString CollectCheckedCodes(const QTreeWidgetItem* first);

// Appends the text of every checked node, in tree order.
void SaveCheckedNodes(const QTreeWidget& tree, QStringList& list);

// Checks exactly the nodes whose text is in list (any letter case) and
// expands the ancestors of those checked.
void RestoreCheckedNodes(QTreeWidget& tree, const QStringList& list);

// Checks the nodes of the checked-codes entries ("name=code", as
// CollectCheckedCodes makes them) and unchecks the rest.
void CheckCategoryCodes(QTreeWidget& tree, const QStringList& entries);
