// Races on purpose, for the ThreadSanitizer build: a QString's buffer written by
// one of our threads and read by another, both inside QtCore, with nothing
// between them. The sanitizer, with the project's suppressions, must report it.
#include <QString>

#include <chrono>
#include <cstdio>
#include <thread>

int main()
{
    QString shared(64, QLatin1Char('a'));
    std::thread writer([&shared] {
        // Same length: written in place, inside QtCore, no new buffer.
        shared.replace(0, 8, QStringLiteral("bbbbbbbb"));
    });
    // Not a hand-off: the sanitizer does not count time.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const QString copy(shared.constData(), shared.size());
    writer.join();
    std::printf("%d\n", int(copy.size()));
    return 0;
}
