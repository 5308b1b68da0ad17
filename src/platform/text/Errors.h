#pragma once
// The exceptions that the console's handlers may raise. The window's exception boundary catches
// SystemException and shows its message in the error box; the program then goes on.

#include <stdexcept>
#include <string>

namespace platform {

class SystemException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A number box whose text is no integer.
class EConvertError : public SystemException {
 public:
  using SystemException::SystemException;
};

// An axis bound that the chart refuses.
class AxisException : public SystemException {
 public:
  using SystemException::SystemException;
};

// A timer that the system refuses.
class EOutOfResources : public SystemException {
 public:
  using SystemException::SystemException;
};

// A port-list entry whose data are not a port name.
class ERegistryException : public SystemException {
 public:
  using SystemException::SystemException;
};

}  // namespace platform
