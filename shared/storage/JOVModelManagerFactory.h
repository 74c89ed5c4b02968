#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "shared/storage/DataModelTypes.h"

namespace jov {

// Makes the model managers of one class.
class IJOVModelManagerCreator {
 public:
  virtual ~IJOVModelManagerCreator() = default;
  virtual std::unique_ptr<IJOVModelManager> CreateModelManager() = 0;
};

// The readable name of a manager class, for messages.
QString ModelManagerClassName(const TJOVModelManagerClass& managerClass);

// Process-wide table of the model-manager classes and their creators. Filled by the registration
// functions that the programs call at start.
class TJOVModelManagerFactory {
 public:
  static TJOVModelManagerFactory& GetInstance();

  // Raises jov::Exception when the class is registered already; the first row stays.
  void RegisterModelManager(const TJOVModelManagerClass& managerClass,
                            std::shared_ptr<IJOVModelManagerCreator> creator);
  // Nothing when the class is not registered.
  void UnregisterModelManager(const TJOVModelManagerClass& managerClass);
  // The creator of exactly that class, or nullptr.
  IJOVModelManagerCreator* FindCreator(const TJOVModelManagerClass& managerClass) const;
  // Raises jov::Exception for a class without a creator.
  std::unique_ptr<IJOVModelManager> CreateModelManager(const TJOVModelManagerClass& managerClass) const;

 private:
  TJOVModelManagerFactory() = default;
  struct TModelManagerCreatorObj {
    TJOVModelManagerClass managerClass;
    std::shared_ptr<IJOVModelManagerCreator> creator;
  };
  std::vector<TModelManagerCreatorObj> rows_;
};

}  // namespace jov
