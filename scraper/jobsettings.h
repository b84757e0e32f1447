// A copy of the job settings that the worker may read at any moment. It lives
// on the UI thread and follows the controls' change signals, so a read costs a
// lock and no round trip to the UI thread, and a change applies at the next read.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>

class QAbstractButton;
class QLineEdit;
class TScraper;

struct JobSettingsValues {
    bool useProxy = false;
    QString proxyText;
    QStringList checkedCats;
    QString keyEditText;
    QString idEditText;
    bool position = false, company = false;
    bool periodDay = false, period3Days = false, periodWeek = false, periodMonth = false;
    bool employerDirect = false, employerAgency = false;
    bool modeKey = false, modeId = false;
    bool loadPhones = false;
};

class TJobSettings final : public QObject {
    Q_OBJECT

public:
    // Takes the current state of the job's controls and follows them. UI thread.
    explicit TJobSettings(const TScraper& job);

    JobSettingsValues values() const;

private:
    void follow(QAbstractButton* button, bool JobSettingsValues::*field);
    void follow(QLineEdit* edit, QString JobSettingsValues::*field);

    mutable std::mutex mutex_;
    JobSettingsValues values_;
};
