// A real main window for tests: offscreen, with its port names pointed away
// from this machine's serial devices, its session file in a temporary folder
// and its blocking waits recorded instead of slept.
#pragma once

#include "Form1.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Every name maps to a path that does not exist, unless the test maps it
// (the first line for a name counts).
inline PortNames isolatedPortNames(PortNames::Overrides mapped = {}) {
    PortNames::Overrides all = std::move(mapped);
    for (int n = PortNames::FirstCandidate; n <= PortNames::LastCandidate; ++n)
        all.emplace_back(PortNames::candidateName(n).toStdString(),
                         std::string("/nonexistent/ovalis-test/").append(std::to_string(n)));
    return PortNames(all);
}

class FormFixture : public ::testing::Test {
protected:
    FormEnvironment environment(PortNames::Overrides mapped = {}) {
        FormEnvironment env;
        env.portNames = isolatedPortNames(std::move(mapped));
        env.wait = [this](int ms) { waits.push_back(ms); };
        env.iniFileName = dir.filePath(QStringLiteral("ovalis.ini")).toStdString();
        return env;
    }

    TForm1& createForm(PortNames::Overrides mapped = {}) {
        form = std::make_unique<TForm1>(environment(std::move(mapped)));
        return *form;
    }

    QTemporaryDir dir;
    std::vector<int> waits;
    std::unique_ptr<TForm1> form;
};

// main() for window suites: the widgets need an application object.
#define OVALIS_QT_TEST_MAIN                                                                        \
    int main(int argc, char** argv) {                                                              \
        QApplication application(argc, argv);                                                      \
        ::testing::InitGoogleTest(&argc, argv);                                                    \
        return RUN_ALL_TESTS();                                                                    \
    }
