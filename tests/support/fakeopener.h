// A stand-in for the desktop's opener (xdg-open) while it lives: a shell
// script first on PATH that notes what it was asked to open and then runs
// the body it was given ("exit 3": a desktop with no program for the file).
// The body may wait for the test: "$GATE" exists once the test calls release().
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>

class FakeOpener {
public:
    explicit FakeOpener(const QByteArray& body) : formerPath_(qgetenv("PATH")) {
        const QString script = dir_.filePath(QStringLiteral("xdg-open"));
        QFile file(script);
        const QByteArray text = "#!/bin/sh\nGATE='" + QFile::encodeName(gateFile()) +
                                "'\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(askedFile()) + "'\n" +
                                body + '\n';
        if (!dir_.isValid() || !file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            throw std::runtime_error("cannot write the stand-in opener");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(dir_.path()) + ':' + formerPath_);
    }
    ~FakeOpener() { qputenv("PATH", formerPath_); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // What it was asked to open, one path a call.
    QStringList asked() const {
        QFile file(askedFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Lets a body waiting for "$GATE" go on.
    void release() const {
        QFile gate(gateFile());
        gate.open(QIODevice::WriteOnly);
    }

    // A body that waits for release(), ten seconds at most, then finds no program.
    static QByteArray slowNoProgram() {
        return "i=0; while [ ! -e \"$GATE\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done; exit 3";
    }

private:
    QString askedFile() const { return dir_.filePath(QStringLiteral("asked")); }
    QString gateFile() const { return dir_.filePath(QStringLiteral("gate")); }

    QTemporaryDir dir_;
    QByteArray formerPath_;
};
