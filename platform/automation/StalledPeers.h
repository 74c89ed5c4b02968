#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

namespace jov::automation {

// Peers that let a call run out its wait. A stalled peer (stopped, in a debugger, hung) is passed
// over until it answers again, so that it costs the others one wait, not one per call: each is
// asked in the background, on the object that did not answer, until a reply comes.
class StalledPeers : public QObject {
  Q_OBJECT
 public:
  explicit StalledPeers(QDBusConnection connection);
  ~StalledPeers() override;

  // The peer did not answer a call to the object at path in time.
  void Mark(const QString& peer, const QString& path);
  bool IsStalled(const QString& peer) const { return peers_.contains(peer); }
  // The peer left the bus.
  void Forget(const QString& peer);

  // A probe that found no answer is sent again after this long.
  static constexpr int kRetryMs = 1000;

 private:
  void Probe(const QString& peer);

  QDBusConnection connection_;
  struct Entry {
    QString path;
    quint64 generation = 0;  // tells a probe of this mark from one of an earlier
  };
  QHash<QString, Entry> peers_;
  quint64 generation_ = 0;
};

}  // namespace jov::automation
