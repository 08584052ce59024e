// The pairing's rules without a server: which addresses are one device, the
// secrets and codes it makes, and how wrong codes from several devices add
// up. The same rules over real sockets are test_racecontrol_attacks.
#include "racecontrol/Lines.h"
#include "racecontrol/Pairing.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using racecontrol::deviceOf;
using racecontrol::Limits;
using racecontrol::Pairing;
using Kind = racecontrol::Pairing::Outcome::Kind;

// What is compared is the result of deviceOf() for both addresses, so the test fixes which
// addresses fall together and leaves the form of that result open. For IPv6 the first 64 bits
// decide: 2001:db8:1:2:aaaa::1 and 2001:db8:1:2:bbbb::2 agree in four groups and differ after
// them, while 2001:db8:1:3::1 already differs in the fourth.
TEST(Pairing, CountsADeviceByWhatItIs) {
    struct Case {
        const char* what;
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"two loopback addresses", "127.0.0.1", "127.9.8.7", true},
        {"IPv4 and IPv6 loopback", "127.0.0.1", "::1", true},
        {"an IPv4 address mapped into IPv6", "::ffff:192.168.1.20", "192.168.1.20", true},
        {"two phones", "192.168.1.20", "192.168.1.21", false},
        {"two temporary addresses of one /64", "2001:db8:1:2:aaaa::1", "2001:db8:1:2:bbbb::2",
         true},
        {"another /64", "2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"loopback and the network", "127.0.0.1", "192.168.1.20", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(deviceOf(QHostAddress(QString::fromLatin1(c.a))) ==
                      deviceOf(QHostAddress(QString::fromLatin1(c.b))),
                  c.same);
    }
}

TEST(Pairing, ComparesSecretsWhole) {
    struct Case {
        const char* what;
        QByteArray a;
        QByteArray b;
        bool same;
    };
    const Case cases[] = {
        {"equal", "abcdef", "abcdef", true},
        {"the last byte differs", "abcdef", "abcdeg", false},
        {"the first byte differs", "abcdef", "bbcdef", false},
        {"a prefix", "abcdef", "abcde", false},
        {"empty against a secret", "", "abcdef", false},
        {"a high bit", "abc\x80", "abc\x00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(racecontrol::sameSecret(c.a, c.b), c.same);
        // Asked both ways round, so that the shorter value is once the first argument and once the
        // second.
        EXPECT_EQ(racecontrol::sameSecret(c.b, c.a), c.same);
    }
}

TEST(Pairing, CodesAndSecretsAreFreshEachTime) {
    QSet<QString> codes;
    // Exactly six characters: a small number has to come with its leading zeros, 42 as 000042.
    const QRegularExpression sixDigits(QStringLiteral("^\\d{6}$"));
    for (int i = 0; i < 200; ++i) {
        const QString code = racecontrol::freshCode();
        EXPECT_TRUE(sixDigits.match(code).hasMatch()) << code.toStdString();
        codes.insert(code);
    }
    // 200 codes make 19900 pairs, each equal with a chance of one in a million, so about 0.02
    // repeats are expected. The bound of 190 leaves room for chance and still catches a generator
    // that is stuck.
    EXPECT_GE(codes.size(), 190) << "six random digits rarely repeat in 200";
    QSet<QByteArray> secrets;
    // 43 characters are 32 bytes in base64url without padding: ten groups of 3 bytes give 40
    // characters, the last 2 bytes give 3 more.
    const QRegularExpression base64url(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    for (int i = 0; i < 100; ++i) {
        const QByteArray secret = racecontrol::freshSecret();
        EXPECT_TRUE(base64url.match(QString::fromLatin1(secret)).hasMatch()) << secret.data();
        secrets.insert(secret);
    }
    EXPECT_EQ(secrets.size(), 100);
    EXPECT_NE(Pairing().code(), Pairing().code()) << "one in a million may fail here";
}

TEST(Pairing, WrongCodesFromSeveralDevicesAddUp) {
    Pairing pairing;
    const QHostAddress a(QStringLiteral("192.168.1.20"));
    const QHostAddress b(QStringLiteral("192.168.1.21"));
    const QString first = pairing.code();
    // Must differ from the code in force, whatever that is: 000000 serves unless it happens to be
    // the code itself.
    const QByteArray wrong = first == QLatin1String("000000") ? "000001" : "000000";
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(pairing.pair(a, wrong).kind, Kind::WrongCode);
    // The four wrong codes of a count here too: b gives its first one, yet it is the fifth in all
    // and replaces the code.
    const Pairing::Outcome fifth = pairing.pair(b, wrong);
    EXPECT_EQ(fifth.kind, Kind::WrongCode);
    EXPECT_TRUE(fifth.replaced);
    EXPECT_EQ(fifth.waitSeconds, 60);
    EXPECT_NE(pairing.code(), first);
    // The right code does not help a device that has to wait. The refusal does not use the code up
    // either, as a pairs just below.
    EXPECT_EQ(pairing.pair(b, pairing.code().toLatin1()).kind, Kind::Waiting);
    const Pairing::Outcome paired = pairing.pair(a, pairing.code().toLatin1());
    EXPECT_EQ(paired.kind, Kind::Paired) << "the device that gave the fifth waits, not the others";
    EXPECT_TRUE(pairing.allows(paired.cookie, paired.token));
    // Cookie and token are two different secrets; one of them given in both places opens nothing.
    EXPECT_FALSE(pairing.allows(paired.cookie, paired.cookie));
    EXPECT_FALSE(pairing.allows(paired.token, paired.token));
}

TEST(Pairing, RemembersABoundedNumberOfWaitingDevices) {
    Limits limits;
    limits.wrongCodes = 1; // every wrong code makes its device wait
    Pairing pairing(limits);
    // 44 more than are remembered: with the 256 expected below that makes 300 devices, numbered 0
    // to 299.
    const int devices = limits.waitingDevices + 44;
    const auto device = [](int n) {
        return QHostAddress(quint32((10u << 24) + quint32(n))); // 10.0.x.y
    };
    for (int n = 0; n < devices; ++n) {
        EXPECT_TRUE(pairing.pair(device(n), "x").replaced);
        EXPECT_EQ(pairing.pair(device(n), "x").kind, Kind::Waiting) << n;
    }
    // Asked with the right code, which adds no wait: the newest 256 wait,
    // the oldest were let go.
    std::vector<int> waiting;
    // The code is read again for each device, because one that was let go may pair here and the
    // test should not depend on what that does to the code.
    for (int n = 0; n < devices; ++n)
        if (pairing.pair(device(n), pairing.code().toLatin1()).kind == Kind::Waiting)
            waiting.push_back(n);
    // Stops the test on a mismatch, so front() below is not called on an empty vector.
    ASSERT_EQ(int(waiting.size()), 256);
    // 300 - 256 = 44: devices 0 to 43 were let go, the oldest first.
    EXPECT_EQ(waiting.front(), devices - 256);
}

TEST(Pairing, SaysSessionsAsTheLogDoes) {
    using racecontrol::Session;
    using racecontrol::SessionKind;
    struct Case {
        Session session;
        const char* text;
    };
    // The two numbers are minutes and laps. Both 0 leaves the bare name, and 1 takes the singular:
    // "1 Minute" but "5 Minuten", "1 Runde" but "10 Runden".
    const Case cases[] = {
        {{SessionKind::Training, 0, 0}, "Training"},
        {{SessionKind::Training, 1, 0}, "Training 1 Minute"},
        {{SessionKind::Training, 5, 0}, "Training 5 Minuten"},
        {{SessionKind::Qualifying, 3, 0}, "Qualifying 3 Minuten"},
        {{SessionKind::Race, 0, 1}, "Rennen 1 Runde"},
        {{SessionKind::Race, 0, 10}, "Rennen 10 Runden"},
        {{SessionKind::Race, 3, 0}, "Rennen 3 Minuten"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(racecontrol::lines::sessionText(c.session), QString::fromUtf8(c.text)) << c.text;
    // The address already ends in a slash, so the path is added without a second one; the code
    // follows on a line of its own.
    EXPECT_EQ(racecontrol::lines::opening({QStringLiteral("http://192.168.1.20:8132/")},
                                          QStringLiteral("482913")),
              (QStringList{QStringLiteral("Rennleitung: http://192.168.1.20:8132/rennleitung"),
                           QStringLiteral("Rennleitung: Code 482913")}));
}

} // namespace
