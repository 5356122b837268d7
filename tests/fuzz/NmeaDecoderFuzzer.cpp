// libFuzzer target: arbitrary receiver bytes through the NMEA decoder, chunked as the serial
// reader delivers them and also as one block, with every callback bound.
#include "gps/GPSSentenceDecoder.hpp"

#include <boost/asio/io_service.hpp>
#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace {

using GPSLib::GPSSentenceDecoder;
using IoService = boost::asio::io_service;

// Runs the scheduled decoding as the executor does: a failed sentence is dropped, the rest go on.
void runToEnd(IoService& ioService)
{
    for (;;) {
        try {
            ioService.run();
            return;
        } catch (const std::exception&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    IoService ioService;
    auto decoder = boost::make_shared<GPSSentenceDecoder>();
    volatile double sink = 0;
    decoder->onGGA = [&](IoService&, auto, double lat, double lon, int, int, double, double) { sink = lat + lon; };
    decoder->onGLL = [&](IoService&, auto, double lat, double lon, const std::string&) { sink = lat + lon; };
    decoder->onRMC = [&](IoService&, auto, double lat, double lon, double, double, auto, const std::string&) {
        sink = lat + lon;
    };
    decoder->onGSV = [&](IoService&, int, int, int, const std::vector<GPSLib::SatelliteInfo>& satellites) {
        sink = static_cast<double>(satellites.size());
    };
    decoder->onGSA = [&](IoService&, const std::string&, int, std::vector<int> ids, double, double, double) {
        sink = static_cast<double>(ids.size());
    };
    decoder->onOtherSentence = [&](IoService&, const std::string& line) { sink = static_cast<double>(line.size()); };
    decoder->onLogLine = [&](const std::string& line) { sink = static_cast<double>(line.size()); };

    for (std::size_t at = 0; at < input.size(); at += 128) {
        decoder->appendData(ioService, input.substr(at, 128));
    }
    decoder->appendData(ioService, "\r\n" + input + "\r\n");
    runToEnd(ioService);
    (void)sink;
    return 0;
}
