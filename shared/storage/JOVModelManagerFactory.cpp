/*
 * Keeps a process-wide list that pairs manager classes with their creators, matched by exact class
 * identity. Registration refuses a class that is already listed. Creation finds the class's
 * creator and asks it for a new manager. Error messages name a class through
 * ModelManagerClassName, which demangles the type name and keeps only the part after the last
 * "::".
 */
#include "shared/storage/JOVModelManagerFactory.h"

#include <cxxabi.h>

#include <cstdlib>

#include "platform/Exception.h"

namespace jov {

QString ModelManagerClassName(const TJOVModelManagerClass& managerClass) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence the free below. On failure it returns
  // nullptr with a non-zero status, and the raw type name is used instead.
  char* demangled = abi::__cxa_demangle(managerClass.name(), nullptr, nullptr, &status);
  QString name =
      status == 0 && demangled ? QString::fromUtf8(demangled) : QString::fromUtf8(managerClass.name());
  std::free(demangled);
  // The namespace is ours everywhere; the class name alone is what a reader knows.
  const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
  return colons >= 0 ? name.mid(colons + 2) : name;
}

TJOVModelManagerFactory& TJOVModelManagerFactory::GetInstance() {
  static TJOVModelManagerFactory factory;
  return factory;
}

void TJOVModelManagerFactory::RegisterModelManager(const TJOVModelManagerClass& managerClass,
                                                   std::shared_ptr<IJOVModelManagerCreator> creator) {
  if (FindCreator(managerClass) != nullptr)
    throw Exception(
        QStringLiteral("Class %1 already registred in TJOVModelManagerFactory.RegisterModelManager")
            .arg(ModelManagerClassName(managerClass)));
  rows_.push_back({managerClass, std::move(creator)});
}

void TJOVModelManagerFactory::UnregisterModelManager(const TJOVModelManagerClass& managerClass) {
  for (auto it = rows_.begin(); it != rows_.end(); ++it) {
    // Only the first matching row is erased; RegisterModelManager keeps each class to one row.
    if (it->managerClass == managerClass) {
      rows_.erase(it);
      return;
    }
  }
}

IJOVModelManagerCreator* TJOVModelManagerFactory::FindCreator(
    const TJOVModelManagerClass& managerClass) const {
  for (const TModelManagerCreatorObj& row : rows_)
    if (row.managerClass == managerClass) return row.creator.get();
  return nullptr;
}

std::unique_ptr<IJOVModelManager> TJOVModelManagerFactory::CreateModelManager(
    const TJOVModelManagerClass& managerClass) const {
  IJOVModelManagerCreator* creator = FindCreator(managerClass);
  if (creator == nullptr)
    throw Exception(QStringLiteral("Class %1 not registred in TJOVModelManagerFactory")
                        .arg(ModelManagerClassName(managerClass)));
  return creator->CreateModelManager();
}

}  // namespace jov
