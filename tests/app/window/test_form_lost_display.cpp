// How the Frontpanel looks while the link is lost, seen from across the
// room: through the real window and the real port layer, with a
// pseudo-terminal under a stable name standing in for the USB adapter that
// is pulled and plugged in again.
#include "support/FormFixture.h"
#include "support/PluggableAdapter.h"
#include "window/widgets/LabeledEdit.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

class LostDisplay : public LinkedFormFixture, public PluggableAdapter {
public:
    using LinkedFormFixture::form; // the ways a loss ends reach the window
    using LinkedFormFixture::tick;

    LostDisplay() { deliverAfterTick = true; }
    const PseudoTerminal& unit() const override { return *device; }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(makeLink(dir.path()));
        ASSERT_NO_FATAL_FAILURE(plugIn());
        createForm({{"COM7", link->path()}});
        form->show();
        ASSERT_NO_FATAL_FAILURE(connectForm());
        // Laps on the panel (the first passage only starts the clock), so that
        // the labels hold a race's texts.
        for (const std::int32_t time : {10000, 17500, 25000})
            ASSERT_NO_FATAL_FAILURE(pass(1, time));
        ASSERT_EQ(form->lblFastestLap->text(), "Schnellste Rundenzeit: 7.5")
            << form->MemoRawData->toPlainText().toStdString();
        ordinary = look();
    }

    // The top panel as drawn, with what its labels say.
    struct Look {
        QImage image;
        QStringList shown; // texts of the visible labels
    };
    Look look() const {
        Look seen{form->pTopDisplay->grab().toImage(), {}};
        for (const QLabel* label : form->pTopDisplay->findChildren<QLabel*>())
            if (label->isVisibleTo(form->pTopDisplay))
                seen.shown << label->text();
        return seen;
    }

    void expectOrdinaryLook() const {
        const Look now = look();
        EXPECT_EQ(now.shown, ordinary.shown);
        EXPECT_TRUE(now.image == ordinary.image) << "drawn exactly as before the loss";
    }

    Look ordinary;
};

// A spot of the top panel that no text covers.
constexpr QPoint Background{600, 120};

TEST_F(LostDisplay, TheTopPanelSaysSoWhileTheLinkIsLost) {
    EXPECT_EQ(ordinary.image.pixelColor(Background), QColor(255, 255, 0));
    EXPECT_EQ(ordinary.shown, QStringList({"Schnellste Rundenzeit: 7.5", "von Name_Car_1"}));
    pull();
    tick();
    ASSERT_TRUE(form->isLinkLost());
    const Look lost = look();
    EXPECT_EQ(lost.shown, QStringList({"Verbindung verloren"}));
    EXPECT_EQ(lost.image.pixelColor(Background), QColor(255, 0, 0));
    tick(); // still lost: the look stays
    EXPECT_EQ(look().shown, QStringList({"Verbindung verloren"}));
}

// The ways a lost link ends.
struct LinkEnd {
    const char* what;
    void (*end)(LostDisplay&);
};

class LostDisplayEnds : public LostDisplay, public ::testing::WithParamInterface<LinkEnd> {};

TEST_P(LostDisplayEnds, TheOrdinaryLookComesBack) {
    pull();
    tick();
    ASSERT_TRUE(form->isLinkLost());
    GetParam().end(*this);
    expectOrdinaryLook();
}

INSTANTIATE_TEST_SUITE_P(Ends, LostDisplayEnds,
                         ::testing::Values(LinkEnd{"the adapter plugged in again",
                                                   [](LostDisplay& t) {
                                                       ASSERT_NO_FATAL_FAILURE(t.plugIn());
                                                       t.tick();
                                                       ASSERT_FALSE(t.form->isLinkLost());
                                                   }},
                                           LinkEnd{"TRENNEN while lost",
                                                   [](LostDisplay& t) {
                                                       t.form->ButtonConnectSerPort->click();
                                                       ASSERT_FALSE(t.form->isConnected());
                                                   }}),
                         [](const auto& info) { return "end" + std::to_string(info.index); });

TEST_F(LostDisplay, ScreenshotsOfBothLooks) {
    const QString folder = qEnvironmentVariable("OVALIS_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "set OVALIS_SCREENSHOT_DIR to keep the pictures";
    // A race of two named drivers, as the README shows it.
    form->ledt1DriverName->setText(QStringLiteral("Anna"));
    form->ledt2DriverName->setText(QStringLiteral("Ben"));
    for (const auto& [car, time] : {std::pair{2u, 12000}, {2u, 19800}, {2u, 27410}, {1u, 32120}})
        ASSERT_NO_FATAL_FAILURE(pass(car, time));
    EXPECT_TRUE(form->grab().save(folder + "/frontpanel.png"));
    pull();
    tick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->grab().save(folder + "/frontpanel-lost.png"));
}

} // namespace

OVALIS_QT_TEST_MAIN
