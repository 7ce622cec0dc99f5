/*
 * Turns a finished request into a Problem for the console. It fills in the host, port, path,
 * status and stall seconds, then takes the cause from the request's own failure. Only when the
 * exchange reported no failure is the cause taken from the head it brought. A declined answer
 * keeps Cause::None unless its head overflowed.
 */
#include "net/exchange_problem.h"

#include "net/http11_request.h"

namespace net {

namespace {

Cause causeOf(Http11Request::Failure failure) {
  using Failure = Http11Request::Failure;
  switch (failure) {
    case Failure::NameNotResolved:
      return Cause::NameNotResolved;
    case Failure::Refused:
      return Cause::Refused;
    case Failure::Unreachable:
      return Cause::Unreachable;
    case Failure::NoAnswerInTime:
      return Cause::NoAnswerInTime;
    case Failure::Send:
      return Cause::SendFailed;
    case Failure::Stall:
      return Cause::Stalled;
    case Failure::TooSlow:
      return Cause::TooSlow;
    case Failure::TooLarge:
      return Cause::TooLarge;
    case Failure::Reset:
      return Cause::Reset;
    case Failure::Cut:
      return Cause::ClosedEarly;
    case Failure::Declined:
    case Failure::None:
      break;
  }
  // Declined and None have no cause of their own: problemOf then judges the head, or leaves a
  // declined answer to its reader.
  return Cause::None;
}

// Why a head that the exchange brought, or failed to bring, is no answer.
Cause headCause(const protocol::ResponseHead& head) {
  if (head.overflowed()) return Cause::Unreadable;
  // Zero head bytes give ClosedWithoutAnswer; some bytes but no end of head give ClosedEarly.
  if (!head.complete()) return head.length() == 0 ? Cause::ClosedWithoutAnswer : Cause::ClosedEarly;
  if (head.status() == 0) return Cause::Unreadable;
  if (!head.successful()) return Cause::Status;
  return Cause::None;
}

}  // namespace

Problem problemOf(const Http11Request& request) {
  Problem problem;
  problem.path = request.path();
  problem.host = request.hostName();
  problem.port = Http11Request::kPort;
  problem.status = request.head().status();
  // Integer division: a limit of 2500 ms would show as 2 seconds.
  problem.seconds = Http11Request::kStallLimitMs / 1000;
  problem.cause = causeOf(request.failure());
  if (request.failure() == Http11Request::Failure::Declined) {
    if (request.head().overflowed()) problem.cause = Cause::Unreadable;
  } else if (problem.cause == Cause::None) {
    problem.cause = headCause(request.head());
  }
  return problem;
}

}  // namespace net
