#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillory {

class SettingsPageServices;

// The language-model server setup guide: the connection test, the copy buttons with their
// confirmations, and the link to the server's web site. A guide is made anew for each showing,
// so each starts idle. Main thread only.
class OllamaSetupGuideViewModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("views/SettingsPageServices.h")
    QML_ELEMENT
    Q_PROPERTY(quillory::SettingsPageServices* services READ services WRITE setServices NOTIFY
                   servicesChanged)
    Q_PROPERTY(TestResult testResult READ testResult NOTIFY testResultChanged)
    // [{ id, name, size, speed, description, command }] in display order.
    Q_PROPERTY(QVariantList recommendedModels READ recommendedModels CONSTANT)
    // Ids of the recommended models whose copy confirmation shows.
    Q_PROPERTY(QStringList copiedIds READ copiedIds NOTIFY copiedIdsChanged)
    Q_PROPERTY(QString pullCommand READ pullCommand CONSTANT)
    Q_PROPERTY(QString siteLinkText READ siteLinkText CONSTANT)

public:
    enum class TestResult { Idle, Testing, Success, Failure };
    Q_ENUM(TestResult)

    // How long "コピー済み" shows after a copy.
    static constexpr double copyConfirmationSeconds = 2.0;
    static QUrl siteUrl();

    explicit OllamaSetupGuideViewModel(QObject* parent = nullptr);
    ~OllamaSetupGuideViewModel() override;

    SettingsPageServices* services() const { return services_; }
    void setServices(SettingsPageServices* services);

    TestResult testResult() const { return testResult_; }
    static QVariantList recommendedModels();
    QStringList copiedIds() const { return copiedIds_; }
    static QString pullCommand();
    static QString siteLinkText();

    // Asks the server again through the shared manager, which keeps the new status.
    Q_INVOKABLE void testConnection();
    // The step-2 command, without a confirmation.
    Q_INVOKABLE bool copyCode();
    // The command of the recommended model `id`; the confirmation shows only once the clipboard
    // holds it, and ends 2.0 s after the copy that started it, however often it is clicked.
    Q_INVOKABLE bool copyCommand(const QString& id);
    Q_INVOKABLE void openSite();

signals:
    void servicesChanged();
    void testResultChanged();
    void copiedIdsChanged();

private:
    bool copy(const QString& text);
    void setTestResult(TestResult result);

    QPointer<SettingsPageServices> services_;
    TestResult testResult_ = TestResult::Idle;
    QStringList copiedIds_;
};

} // namespace quillory
