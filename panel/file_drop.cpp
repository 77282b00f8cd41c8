#include "panel/file_drop.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace orx {

namespace {

class DropFilter : public QObject {
 public:
  DropFilter(QWidget* widget, std::function<void(const QString&, QPoint)> dropped)
      : QObject(widget), dropped_(std::move(dropped)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (dropped_local_file(e->mimeData()).isEmpty()) return false;
        e->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        const QString path = dropped_local_file(e->mimeData());
        if (path.isEmpty()) return false;
        e->acceptProposedAction();
        dropped_(path, e->position().toPoint());
        return true;
      }
      default:
        return false;
    }
  }

 private:
  std::function<void(const QString&, QPoint)> dropped_;
};

}  // namespace

QString dropped_local_file(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().first();
  if (!url.isLocalFile()) return {};
  const QString path = url.toLocalFile();
  return QFileInfo(path).isFile() ? path : QString();
}

void accept_file_drops(QWidget* widget, std::function<void(const QString& path, QPoint at)> dropped) {
  widget->setAcceptDrops(true);
  widget->installEventFilter(new DropFilter(widget, std::move(dropped)));
}

}  // namespace orx
