// The model cache on disk: where it lives, and which variants count as present.
#include "managers/WhisperModelFiles.h"
#include "WhisperRecognizerFixture.h"
#include "managers/WhisperModelCacheReader.h"

using namespace quillory;
using namespace quillory::test;

namespace {

// The variant's folder is the cache root followed by the variant's name, which is also the path
// localModelPath is expected to return for a variant that is present.
QString folderOf(WhisperModel model) {
    return WhisperModelFiles::modelCacheRoot() + QLatin1Char('/') + variantName(model);
}

// The recogniser's fixture keeps the cache of each test apart.
using WhisperModelFilesTest = WhisperRecognizerFixture;

TEST_F(WhisperModelFilesTest, CacheRootIsTheEnginesFolderInTheDocuments) {
    // The root is checked only by its ending, because the folder above it depends on the test
    // environment.
    EXPECT_TRUE(WhisperModelFiles::modelCacheRoot().endsWith(
        QStringLiteral("/Documents/huggingface/models/ggerganov/whisper.cpp")));
    EXPECT_EQ(WhisperModelFiles::modelFileName(WhisperModel::Largev3Turbo),
              QStringLiteral("ggml-large-v3-turbo.bin"));
}

TEST_F(WhisperModelFilesTest, VariantIsPresentOnlyWhenItsFolderHoldsTheModelFile) {
    // Each case starts from an empty cache, sets up the disk, and states whether the Base variant
    // should count as present.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool present;
    };
    const QString folder = folderOf(WhisperModel::Base);
    const std::vector<Case> cases{
        {"no folder", [] {}, false},
        {"empty folder", [&] { QDir().mkpath(folder); }, false},
        {"only an unfinished download",
         [&] {
             QDir().mkpath(folder);
             // The QFile is closed when f leaves scope, which leaves an empty file; presence
             // depends on the name alone, since each such file here is empty.
             QFile f(folder + QStringLiteral("/ggml-base.bin.part"));
             // An ASSERT that fails inside this lambda returns only from the lambda, so the loop
             // goes on to check the case that was set up.
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         false},
        {"another variant's file",
         [&] {
             QDir().mkpath(folder);
             QFile f(folder + QStringLiteral("/ggml-tiny.bin"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         false},
        {"a folder in place of the file",
         [&] { QDir().mkpath(folder + QStringLiteral("/ggml-base.bin")); }, false},
        {"complete", [] { makePresent(WhisperModel::Base); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole cache is removed before each case, so nothing one case made is still there for
        // the next.
        QDir(WhisperModelFiles::modelCacheRoot()).removeRecursively();
        c.arrange();
        const auto path = WhisperModelFiles::localModelPath(WhisperModel::Base);
        EXPECT_EQ(path.has_value(), c.present);
        // The path is compared only when one was returned; a missing path has already been checked
        // against present.
        if (path) {
            EXPECT_EQ(*path, folder);
        }
    }
}

TEST_F(WhisperModelFilesTest, DownloadedModelsFollowTheDeclarationOrder) {
    // The cache root does not exist at this point, and the list must come back empty rather than
    // fail.
    EXPECT_TRUE(WhisperModelFiles::downloadedModels().isEmpty()); // no cache root at all
    QDir().mkpath(WhisperModelFiles::modelCacheRoot());
    EXPECT_TRUE(WhisperModelFiles::downloadedModels().isEmpty());
    // The variants are made present in the reverse of their declaration order, so a list kept in
    // creation order, or in the order found on disk, would fail the check below.
    makePresent(WhisperModel::DistilLargev3);
    makePresent(WhisperModel::Medium);
    makePresent(WhisperModel::Tiny);
    // A folder without its model file counts as a partial download and must not be listed.
    QDir().mkpath(folderOf(WhisperModel::Small)); // partial: not listed
    EXPECT_EQ(WhisperModelFiles::downloadedModels(),
              (QList<WhisperModel>{WhisperModel::Tiny, WhisperModel::Medium,
                                   WhisperModel::DistilLargev3}));
}

} // namespace

// The settings pages read the cache through a reader of their own.
TEST_F(WhisperModelFilesTest, ThePagesReaderListsTheCompleteModelsOfTheRealCache) {
    // The reader works on the same root as WhisperModelFiles, so the test clears that root itself
    // before it starts.
    const QString root = WhisperModelFiles::modelCacheRoot();
    QDir(root).removeRecursively();
    WhisperModelCacheReader reader;
    EXPECT_TRUE(reader.downloadedModels().isEmpty());

    // Complete: the variant's folder with its model file. Incomplete: a folder alone.
    for (const WhisperModel model : {WhisperModel::Tiny, WhisperModel::Largev3Turbo}) {
        ASSERT_TRUE(QDir().mkpath(folderOf(model)));
        // An empty file that bears the variant's model file name is enough for the variant to
        // count as complete.
        QFile file(folderOf(model) + u'/' + WhisperModelFiles::modelFileName(model));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(folderOf(WhisperModel::Base)));
    EXPECT_EQ(reader.downloadedModels(),
              (QList<WhisperModel>{WhisperModel::Tiny, WhisperModel::Largev3Turbo}));
    // Once the cache is deleted, the same reader must return an empty list, which shows that it
    // reads the disk again on each call rather than keeping the earlier list.
    QDir(root).removeRecursively();
    EXPECT_TRUE(reader.downloadedModels().isEmpty());
}
