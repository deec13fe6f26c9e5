/*
 * Runs the demo TDS server with the engine's create function as its factory.
 */
#include "Server.h"

int main(int argc, char **argv)
{
    return demo::tds::runDemoServer(argc, argv, &demo::Engine::create);
}
