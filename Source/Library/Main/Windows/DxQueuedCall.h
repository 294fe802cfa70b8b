// The queued form of a device call: made directly on the main thread, or handed to the main thread from a
// loading thread through the main-thread request queue (both Direct3D back ends use it).
#pragma once

#include <tuple>
#include <type_traits>

#include "Library/Main/VaDAzavIdid.h"

namespace RaZod {

// A queued call: the request (callback first, then the queue's own fields) followed by the call's arguments,
// which stay on the requesting thread's stack while it waits.
template <class... Args>
struct QueuedCall {
    MainThreadRequest Request;
    const std::tuple<Args...>* Arguments;
};

// Makes `Call` with the arguments, directly when async is 0, else on the main thread; its result as an int
// (0 for calls without one).
template <auto Call, class... Args>
int RunCall(int async, Args... args) {
    using Result = std::invoke_result_t<decltype(Call), Args...>;
    if (async == 0) {
        if constexpr (std::is_void_v<Result>) {
            Call(args...);
            return 0;
        } else {
            return static_cast<int>(Call(args...));
        }
    }
    const std::tuple<Args...> arguments(args...);
    QueuedCall<Args...> queued{};
    queued.Request.RequestCallback = [](MainThreadRequest* request) -> int {
        const auto* call = reinterpret_cast<QueuedCall<Args...>*>(request);
        if constexpr (std::is_void_v<Result>) {
            std::apply(Call, *call->Arguments);
            return 0;
        } else {
            return static_cast<int>(std::apply(Call, *call->Arguments));
        }
    };
    queued.Arguments = &arguments;
    return ASyncLoad_RequestMainThread(&queued.Request);
}

}  // namespace RaZod
