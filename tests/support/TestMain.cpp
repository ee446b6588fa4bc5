// The main of every test executable: a private home, a QApplication (offscreen unless a harness
// provides a display), log lines kept out of the journal, then GoogleTest.
#include "common/Logger.h"
#include "support/TestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    quillory::test::TestEnvironment::setUp();
    // Tests capture what they check; nothing goes to the system journal.
    quillory::Logger::setSinks({});
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
