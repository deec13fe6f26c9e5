#include "Fuzzing.h"

#include "Protocol.h"
#include "TypeCodec.h"

namespace demo::tds {

int parseClientBytes(std::string_view bytes)
{
    MessageAssembler assembler(1u << 20);
    int parsed = 0;
    try {
        // Feed in uneven slices, as TCP may deliver them.
        size_t step = 1;
        for (size_t at = 0; at < bytes.size(); at += step, step = step * 2 + 1) {
            assembler.feed(bytes.substr(at, step));
            while (auto request = assembler.next()) {
                switch (request->type) {
                case kPreLogin:
                    checkPreLogin(request->payload);
                    break;
                case kLogin7:
                    parseLogin7(request->payload);
                    break;
                case kSqlBatch:
                    batchText(request->payload);
                    break;
                case kRpc:
                    for (const RpcCall &call : parseRpc(request->payload)) {
                        if (call.params.size() > 1 &&
                            call.params[1].value.kind == Value::Kind::Text)
                            declarationNames(call.params[1].value.s);
                    }
                    break;
                case kTransactionManager:
                    parseTransactionRequest(request->payload);
                    break;
                default:
                    break;
                }
                ++parsed;
            }
        }
    } catch (const ProtocolError &) {
    }
    return parsed;
}

} // namespace demo::tds
