/*
 * Ownership of the handle moves by leaving -1 in the source, so only one Socket closes it.
 */
#include "net_socket.h"

#include <utility>

namespace serial {

Socket::Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

Socket::~Socket() {
  Close();
}

}  // namespace serial
