// QuolenService: a service program for the host's "websocket" strategy. It enters the WebSocket
// service as an outside service program would, through the application object's configure and
// run, with the "server.json" of its current folder (the host starts it in its own folder).
// It exits 1 when the service does not start or once no listener is left.
#include <cstdio>

#include "app/QuolenServiceApplication.hpp"
#include "communication/SharedState.hpp"
#include "platform/BrokenPipe.hpp"
#include "platform/CertificateStore.hpp"

int main()
{
    Quolen::Platform::ignoreBrokenPipe();
    if (!Quolen::App::QuolenServiceApplication::getInstance().run()) {
        std::fputs("QuolenService: the service did not start; see server.json and the log\n", stderr);
        Quolen::Platform::closeCertificateStore();
        return 1;
    }
    Quolen::Communication::waitWhileListening();
    // No request reaches the store any more: NSS closes now rather than at exit.
    Quolen::Platform::closeCertificateStore();
    std::fputs("QuolenService: no listener is left\n", stderr);
    return 1;
}
