// Main-thread time of the settings pages where long lists and long texts once froze the window:
//
// - the language-model box over a server that lists N models: the list arriving while the box is
//   closed (every status check brings one), and opening the box with its first frame;
// - the instruction editor: a paste of 10 MB, and one keystroke (typed, then deleted) in an
//   editor filled up to its cap;
// - the dictionary page holding 799 words: adding one word and deleting it, each with its frame.
//
// `main_ms` is the CPU time of the main thread alone per iteration, a frame of the window
// included (the window is grabbed, which also reads its pixels back: `BM_FrameOnly` is that cost
// alone). Runs on the offscreen platform.
//
// Usage: settings_pages_benchmark [Google Benchmark options].

#include "common/Logger.h"
#include "common/UserDefaults.h"
#include "models/OllamaModel.h"
#include "models/SettingsManager.h"
#include "ports/DictionaryPort.h"
#include "views/OllamaModelChoices.h"
#include "views/QmlViews.h"
#include "views/SelectBoxState.h"
#include "views/SettingsPageServices.h"
#include "views/TextInputLimit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <time.h>

using namespace quillory;

namespace {

QQmlEngine* engine = nullptr;

double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Main-thread CPU time spent inside `work`, summed over the iterations it is used in.
class MainThreadTime {
public:
    template <typename Work> void measure(Work&& work) {
        const double start = threadCpuMilliseconds();
        work();
        total_ += threadCpuMilliseconds() - start;
    }
    void report(benchmark::State& state, const char* name = "main_ms") {
        state.counters[name] = benchmark::Counter(total_, benchmark::Counter::kAvgIterations);
    }

private:
    double total_ = 0;
};

// A window showing one scene built from inline QML.
class Scene {
public:
    Scene(const QByteArray& body, const QVariantMap& properties = {}) {
        window_.resize(980, 720);
        QQmlComponent component(engine);
        component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport Quillory.Views\n" +
                              body,
                          QUrl(QStringLiteral("qrc:/Quillory/Views/Benchmark.qml")));
        if (!component.isReady()) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::exit(1);
        }
        root_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        root_->setParentItem(window_.contentItem());
        window_.show();
        frame();
    }
    ~Scene() { root_.reset(); }

    QQuickItem* root() const { return root_.get(); }
    QQuickWindow& window() { return window_; }
    QQuickItem* named(const char* name) const {
        if (auto* found = root_->findChild<QQuickItem*>(QString::fromLatin1(name)))
            return found;
        return window_.contentItem()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    // Runs what is pending and draws one frame.
    void frame() {
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window_.grabWindow());
    }

private:
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> root_;
};

QList<OllamaModel> serverModels(int count) {
    QList<OllamaModel> models;
    models.reserve(count);
    for (int i = 0; i < count; ++i)
        models.append({QStringLiteral("model-%1:latest").arg(i), 1600000000LL + i, std::nullopt});
    return models;
}

constexpr char kModelBox[] = R"(
Item {
    property var models: []
    OllamaModelSelectBox {
        objectName: "box"
        y: 200
        selection: "model-3:latest"
        availableModels: parent.models
    }
}
)";

void BM_FrameOnly(benchmark::State& state) {
    Scene scene("Item {}");
    MainThreadTime main;
    for (auto _ : state)
        main.measure([&] { scene.frame(); });
    main.report(state);
}

// A status check delivers the server's list while the box is closed (as the page bounds it).
void BM_ModelListWhileClosed(benchmark::State& state) {
    Scene scene(kModelBox);
    const QList<OllamaModel> models = serverModels(static_cast<int>(state.range(0)));
    MainThreadTime main;
    for (auto _ : state) {
        main.measure([&] {
            scene.root()->setProperty("models", OllamaModelChoices::toList(models));
            scene.frame();
        });
        state.PauseTiming();
        scene.root()->setProperty("models", QVariantList());
        scene.frame();
        state.ResumeTiming();
    }
    main.report(state);
    state.counters["rows"] = static_cast<double>(OllamaModelChoices::toList(models).size());
}

// Opening the box over the server's list, up to its first frame.
void BM_ModelBoxOpen(benchmark::State& state) {
    Scene scene(kModelBox);
    scene.root()->setProperty(
        "models", OllamaModelChoices::toList(serverModels(static_cast<int>(state.range(0)))));
    scene.frame();
    auto* selectState = scene.named("box")->findChild<SelectBoxState*>();
    MainThreadTime main;
    for (auto _ : state) {
        main.measure([&] {
            selectState->fieldClicked();
            scene.frame();
        });
        state.PauseTiming();
        selectState->fieldClicked();
        scene.frame();
        state.ResumeTiming();
    }
    main.report(state);
}

constexpr char kEditor[] = R"(
Item {
    InstructionsEditor {
        objectName: "editor"
        width: 700
        characterLimit: 2000
    }
}
)";

void sendKey(QQuickWindow& window, int key, Qt::KeyboardModifiers modifiers,
             const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(&window, &release);
}

// Ctrl+V with 10 MB of text on the clipboard into an empty editor; the editor takes its cap.
void BM_EditorPaste10MB(benchmark::State& state) {
    Scene scene(kEditor);
    auto* area = scene.named("editorArea");
    area->forceActiveFocus();
    const QString line = QStringLiteral("えーと、明日の会議は十時からです。Let's meet at ten. ");
    QString pasted;
    while (pasted.size() < 10 * 1024 * 1024 / 2)
        pasted += line;
    QGuiApplication::clipboard()->setText(pasted);
    MainThreadTime main;
    int length = 0;
    for (auto _ : state) {
        main.measure([&] {
            sendKey(scene.window(), Qt::Key_V, Qt::ControlModifier);
            scene.frame();
        });
        length = area->property("length").toInt();
        state.PauseTiming();
        QMetaObject::invokeMethod(area, "clear");
        scene.frame();
        state.ResumeTiming();
    }
    main.report(state);
    state.counters["length"] = length;
}

// One letter typed and deleted again in an editor filled to just below its cap.
void BM_EditorKeystrokeNearCap(benchmark::State& state) {
    Scene scene(kEditor);
    auto* area = scene.named("editorArea");
    area->forceActiveFocus();
    const int cap = 2000 * TextInputLimit::headroom;
    QString text;
    while (text.size() < cap - 1)
        text += QStringLiteral("あいうえお かきくけこ ");
    text.truncate(cap - 1);
    area->setProperty("text", text);
    scene.frame();
    MainThreadTime main;
    for (auto _ : state) {
        main.measure([&] {
            sendKey(scene.window(), Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            scene.frame();
            sendKey(scene.window(), Qt::Key_Backspace, Qt::NoModifier);
            scene.frame();
        });
    }
    main.report(state);
    state.counters["length"] = area->property("length").toInt();
}

// The dictionary as the page reaches it, in memory.
class MemoryDictionary : public DictionaryPort {
public:
    const QList<DictionaryEntry>& entries() const override { return entries_; }
    std::optional<DictionaryValidationError> validateWord(const QString&) const override {
        return std::nullopt;
    }
    void addWord(const QString& word) override {
        entries_.prepend({QUuid::createUuid(), word, QDateTime::currentDateTimeUtc()});
        emit entriesChanged();
    }
    void deleteWord(const QUuid& id) override {
        entries_.removeIf([&](const DictionaryEntry& entry) { return entry.id == id; });
        emit entriesChanged();
    }

private:
    QList<DictionaryEntry> entries_;
};

void BM_DictionaryAddDeleteAt799(benchmark::State& state) {
    auto dictionary = std::make_shared<MemoryDictionary>();
    for (int i = 0; i < 799; ++i)
        dictionary->addWord(QStringLiteral("専門用語%1").arg(i));
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    SettingsManager settings(defaults);
    SettingsPageServices services(settings);
    services.setDictionaryPort(dictionary.get());
    Scene scene("DictionarySettingsPage { width: 720; height: 720 }",
                {{QStringLiteral("services"), QVariant::fromValue<QObject*>(&services)}});
    MainThreadTime add;
    MainThreadTime remove;
    for (auto _ : state) {
        add.measure([&] {
            dictionary->addWord(QStringLiteral("Kubernetes"));
            scene.frame();
        });
        remove.measure([&] {
            dictionary->deleteWord(dictionary->entries().front().id);
            scene.frame();
        });
    }
    add.report(state, "add_ms");
    remove.report(state, "delete_ms");
}

} // namespace

BENCHMARK(BM_FrameOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelListWhileClosed)
    ->Arg(20)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelBoxOpen)->Arg(20)->Arg(200)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorPaste10MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EditorKeystrokeNearCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictionaryAddDeleteAt799)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Logger::setSinks({});
    benchmark::Initialize(&argc, argv);
    {
        QQmlEngine qml;
        QmlViews::prepare(qml);
        engine = &qml;
        benchmark::RunSpecifiedBenchmarks();
        engine = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
