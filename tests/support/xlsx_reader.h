// A small reader of one sheet of a workbook, for checking what a
// spreadsheet would see: each cell's type, shown format and value. The
// package's parts are taken out by python3's zipfile.
#pragma once

#include <QHash>
#include <QProcess>
#include <QStringList>
#include <QXmlStreamReader>

namespace testing_xlsx {

inline QByteArray ZipEntry(const QString& zip, const QString& entry) {
    QProcess unzip;
    unzip.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))"),
         zip, entry});
    unzip.waitForFinished(30000);
    return unzip.exitCode() == 0 ? unzip.readAllStandardOutput() : QByteArray();
}

struct Cell {
    QString type;   // the cell's t attribute: "inlineStr", "s", or empty for a number
    QString format; // the number format of its style, empty for the general one
    bool bold = false;
    bool formula = false;
    QString value; // the text, or the number as written
};

struct Sheet {
    QString name;               // as the workbook lists it
    QHash<QString, Cell> cells; // by reference, "A1"
    QString pane;               // "ySplit=… state=…" of a frozen pane
    QString autoFilter;         // its range
    QList<double> widths;       // the columns' widths, in order
    bool wellFormed = false;    // every part read is XML without a fault
};

// The number-th sheet, from 1, as the workbook lists them.
inline Sheet ReadSheet(const QString& path, int number = 1) {
    Sheet sheet;
    {
        QXmlStreamReader xml(ZipEntry(path, QStringLiteral("xl/workbook.xml")));
        int seen = 0;
        while (!xml.atEnd() && sheet.name.isEmpty())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"sheet" &&
                ++seen == number)
                sheet.name = xml.attributes().value(QLatin1String("name")).toString();
    }
    // Styles: each xf's number format code and whether its font is bold.
    QHash<QString, QString> formatCodes;
    QList<bool> boldFonts;
    QList<std::pair<QString, int>> xfs;
    {
        QXmlStreamReader xml(ZipEntry(path, QStringLiteral("xl/styles.xml")));
        bool inXfs = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                const auto name = xml.name();
                if (name == u"numFmt")
                    formatCodes.insert(xml.attributes().value(QLatin1String("numFmtId")).toString(),
                                       xml.attributes().value(QLatin1String("formatCode")).toString());
                else if (name == u"font")
                    boldFonts.append(false);
                else if (name == u"b" && !boldFonts.isEmpty())
                    boldFonts.last() = true;
                else if (name == u"cellXfs")
                    inXfs = true;
                else if (name == u"xf" && inXfs)
                    xfs.append({xml.attributes().value(QLatin1String("numFmtId")).toString(),
                                xml.attributes().value(QLatin1String("fontId")).toInt()});
            } else if (xml.isEndElement() && xml.name() == u"cellXfs") {
                inXfs = false;
            }
        }
        if (xml.hasError())
            return sheet;
    }
    QXmlStreamReader xml(ZipEntry(path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(number)));
    QString ref;
    Cell cell;
    bool inCell = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            const QXmlStreamAttributes a = xml.attributes();
            if (name == u"c") {
                inCell = true;
                ref = a.value(QLatin1String("r")).toString();
                cell = Cell{a.value(QLatin1String("t")).toString(), {}, false, false, {}};
                const int style = a.value(QLatin1String("s")).toInt();
                if (style < xfs.size()) {
                    cell.format = formatCodes.value(xfs.at(style).first);
                    cell.bold = boldFonts.value(xfs.at(style).second);
                }
            } else if (inCell && name == u"f") {
                cell.formula = true;
            } else if (inCell && (name == u"t" || name == u"v")) {
                cell.value += xml.readElementText();
            } else if (name == u"pane") {
                sheet.pane = QStringLiteral("ySplit=%1 state=%2")
                                 .arg(a.value(QLatin1String("ySplit")).toString(),
                                      a.value(QLatin1String("state")).toString());
            } else if (name == u"autoFilter") {
                sheet.autoFilter = a.value(QLatin1String("ref")).toString();
            } else if (name == u"col") {
                for (int c = a.value(QLatin1String("min")).toInt();
                     c <= a.value(QLatin1String("max")).toInt(); ++c)
                    sheet.widths.append(a.value(QLatin1String("width")).toDouble());
            }
        } else if (xml.isEndElement() && xml.name() == u"c") {
            inCell = false;
            sheet.cells.insert(ref, cell);
        }
    }
    sheet.wellFormed = !xml.hasError() && !sheet.cells.isEmpty();
    return sheet;
}

// "A".."Z", "AA".. then row.
inline QString CellRef(int column, int row) {
    const QString letters = column < 26 ? QString(QChar(u'A' + column))
                                        : QString(QChar(u'A' + column / 26 - 1)) + QChar(u'A' + column % 26);
    return letters + QString::number(row);
}

} // namespace testing_xlsx
