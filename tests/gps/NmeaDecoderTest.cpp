// The NMEA decoder against the sentence table in data/sentences.txt, and its line splitting.
#include "gps/GPSSentenceDecoder.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_service.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using GPSLib::GPSSentenceDecoder;
using IoService = boost::asio::io_service;

namespace {

// Six decimals let the table compare coordinates such as 49.274167 as text.
std::string fixed6(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// %g drops trailing zeros, so 2.5 prints as "2.5" and 0 as "0", as the GSA records show.
std::string general(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

/// A decoder whose callbacks write what they receive as one line of text each.
struct RecordingDecoder {
    // Each RecordingDecoder owns a fresh decoder, so neither records nor pending input carry over
    // between uses.
    boost::shared_ptr<GPSSentenceDecoder> decoder = boost::make_shared<GPSSentenceDecoder>();
    std::vector<std::string> records;
    std::vector<std::string> logLines;

    RecordingDecoder()
    {
        using Time = GPSSentenceDecoder::TimeOfDay;
        // Shared text for time and position, with the time in boost's simple form, for example
        // 22:54:44.
        const auto place = [](Time time, double latitude, double longitude) {
            return "time=" + boost::posix_time::to_simple_string(time) + " lat=" + fixed6(latitude)
                + " lon=" + fixed6(longitude);
        };
        // A sentence with no callback of its own is recorded only as "OTHER", like the GPTXT line
        // below.
        decoder->onOtherSentence = [this](IoService&, const std::string&) { records.push_back("OTHER"); };
        decoder->onGLL = [this, place](IoService&, Time time, double lat, double lon, const std::string& status) {
            records.push_back("GLL " + place(time, lat, lon) + " status=" + status);
        };
        decoder->onGGA = [this, place](IoService&, Time time, double lat, double lon, int fix, int satellites,
                                       double hdop, double altitude) {
            records.push_back("GGA " + place(time, lat, lon) + " fix=" + std::to_string(fix) + " sats="
                              + std::to_string(satellites) + " hdop=" + general(hdop) + " alt=" + general(altitude));
        };
        decoder->onRMC = [this](IoService&, Time time, double lat, double lon, double speed, double course,
                                GPSSentenceDecoder::Date date, const std::string& status) {
            records.push_back("RMC time=" + boost::posix_time::to_simple_string(time) + " status=" + status
                              + " lat=" + fixed6(lat) + " lon=" + fixed6(lon) + " speed=" + general(speed)
                              + " course=" + general(course) + " date=" + boost::gregorian::to_iso_extended_string(date));
        };
        decoder->onGSV = [this](IoService&, int messages, int number, int inView,
                                const std::vector<GPSLib::SatelliteInfo>& satellites) {
            std::string list;
            for (const auto& s : satellites) {
                // Each satellite is written as id/elevation/azimuth/snr, joined by commas.
                list += (list.empty() ? "" : ",") + std::to_string(s.id) + "/" + std::to_string(s.elevation) + "/"
                    + std::to_string(s.azimuth) + "/" + std::to_string(s.snr);
            }
            records.push_back("GSV messages=" + std::to_string(messages) + " number=" + std::to_string(number)
                              + " inView=" + std::to_string(inView) + " sats=" + list);
        };
        decoder->onGSA = [this](IoService&, const std::string& mode, int fix, std::vector<int> ids, double pdop,
                                double hdop, double vdop) {
            std::string list;
            for (int id : ids) {
                list += (list.empty() ? "" : ",") + std::to_string(id);
            }
            records.push_back("GSA mode=" + mode + " fix=" + std::to_string(fix) + " ids=" + list + " pdop="
                              + general(pdop) + " hdop=" + general(hdop) + " vdop=" + general(vdop));
        };
        // The decoder's log lines are kept apart from the records, so a test can check what was
        // logged on its own.
        decoder->onLogLine = [this](const std::string& line) { logLines.push_back(line); };
    }

    /// Decodes one line; a failure becomes a THROW record of its kind.
    void decode(IoService& ioService, const std::string& line)
    {
        // A direct decode raises its failures here, while appendData leaves decoding to work on
        // the io_service.
        try {
            decoder->decode(ioService, line);
        } catch (const std::invalid_argument& error) {
            // Only these three kinds become records. Any other exception leaves decode and fails
            // the test.
            records.push_back(std::string("THROW invalid_argument: ") + error.what());
        } catch (const boost::bad_lexical_cast&) {
            records.push_back("THROW bad_lexical_cast");
        } catch (const std::out_of_range&) {
            records.push_back("THROW out_of_range");
        }
    }
};

/// Runs what appendData scheduled, as the reader's loop does: a failing decode is dropped and
/// the loop goes on.
void runScheduled(IoService& ioService)
{
    // poll leaves the io_service stopped once it runs out of work, and a stopped one runs nothing,
    // so it must be restarted first.
    ioService.restart();
    for (;;) {
        try {
            // A handler that throws ends poll with its exception. The catch drops it and poll runs
            // again for the handlers still queued, until one poll returns normally.
            ioService.poll();
            return;
        } catch (const std::exception&) {
        }
    }
}

struct TableRow {
    int lineNumber;
    std::string sentence;
    std::string expected;
};

std::vector<TableRow> sentenceTable()
{
    // A missing file reads as no rows, which the test's size check catches.
    std::ifstream file(std::string(QUOLEN_SOURCE_DIR) + "/tests/gps/data/sentences.txt");
    std::vector<TableRow> rows;
    std::string line;
    // number counts every line of the file, the skipped ones too, so the trace names the line as
    // an editor shows it.
    for (int number = 1; std::getline(file, line); ++number) {
        const std::size_t arrow = line.find(" => ");
        if (line.empty() || line[0] == '#' || arrow == std::string::npos) {
            continue;
        }
        // arrow + 4 skips " => ". The sentence gets its "\r\n" only when it is decoded.
        rows.push_back({number, line.substr(0, arrow), line.substr(arrow + 4)});
    }
    return rows;
}

// 49 + 16.45/60 = 49.274167, -(123 + 11.12/60) = -123.185333, and 225444.00 is 22:54:44, which is
// exactly what gllRecord says.
const std::string gllSentence = "$GPGLL,4916.45,N,12311.12,W,225444.00,A*1F\r\n";
const std::string gllRecord = "GLL time=22:54:44 lat=49.274167 lon=-123.185333 status=A";

} // namespace

TEST(NmeaDecoder, decodesTheSentenceTable)
{
    const std::vector<TableRow> rows = sentenceTable();
    ASSERT_GT(rows.size(), 20u) << "sentence table missing";
    IoService ioService;
    for (const TableRow& row : rows) {
        SCOPED_TRACE("sentences.txt line " + std::to_string(row.lineNumber) + ": " + row.sentence);
        // Each row gets a new decoder and must yield exactly one record, a THROW record included.
        RecordingDecoder recording;
        recording.decode(ioService, row.sentence + "\r\n");
        EXPECT_EQ(recording.records, std::vector<std::string>{row.expected});
    }
}

TEST(NmeaDecoder, logsAFailedSentenceBeforeRaisingAgain)
{
    IoService ioService;
    RecordingDecoder recording;
    // The line is logged and then raised. decode turns the raise into a record, which this test
    // does not check.
    recording.decode(ioService, "$GPGLL,,,,,225444.00,V\r\n");
    EXPECT_EQ(recording.logLines,
              std::vector<std::string>{"Error while decoding >$GPGLL,,,,,225444.00,V\r\n< :  is not lat or lng"});
    recording.logLines.clear();
    // A good sentence after a failed one logs nothing, so the failure left no state behind.
    recording.decode(ioService, gllSentence);
    EXPECT_TRUE(recording.logLines.empty());
}

TEST(NmeaDecoder, splitsTheStreamAtLineEnds)
{
    IoService ioService;
    RecordingDecoder recording;
    // It has no "*" checksum part but still decodes to gllRecord, since the time 225444 without
    // decimals is also 22:54:44.
    const std::string unchecked = "$GPGLL,4916.45,N,12311.12,W,225444,A";

    // A sentence cut in two decodes once, after its line end came.
    recording.decoder->appendData(ioService, unchecked.substr(0, 17));
    runScheduled(ioService);
    EXPECT_TRUE(recording.records.empty());
    recording.decoder->appendData(ioService, unchecked.substr(17) + "\r\n");
    runScheduled(ioService);
    EXPECT_EQ(recording.records, std::vector<std::string>{gllRecord});

    // Several lines of one chunk decode in order; a failing one does not stop the ones after it;
    // the unfinished rest waits. A lone "\n" ends no line (it stays in the fix-type field here).
    recording.records.clear();
    // The GPGLL line with empty fields raises inside runScheduled, which drops the error, so no
    // THROW record appears.
    recording.decoder->appendData(ioService, "$GPTXT,1\r\n$GPGLL,,,,,1,V\r\n" + gllSentence + "$GPGSA,A,3\n,04\r\n$GPG");
    runScheduled(ioService);
    EXPECT_EQ(recording.records,
              (std::vector<std::string>{"OTHER", gllRecord, "GSA mode=A fix=1 ids=4 pdop=0 hdop=0 vdop=0"}));
}

TEST(NmeaDecoder, dropsGarbageBeyondTheBoundUpToTheNextSentence)
{
    IoService ioService;
    RecordingDecoder recording;
    // One "$" followed by maxPendingBytes + 100 bytes with no line end, more than the decoder
    // keeps pending.
    const std::string garbage = "$" + std::string(GPSSentenceDecoder::maxPendingBytes + 100, 'x');

    // Without a bound, the first "$" would open one long line whose checksum fails.
    for (std::size_t at = 0; at < garbage.size(); at += 128) {
        // With 128-byte chunks, the bound is crossed between calls rather than within one.
        recording.decoder->appendData(ioService, garbage.substr(at, 128));
    }
    recording.decoder->appendData(ioService, gllSentence);
    runScheduled(ioService);
    EXPECT_EQ(recording.records, std::vector<std::string>{gllRecord});

    // The same within one chunk, with more garbage after the sentence start than the bound keeps.
    recording.records.clear();
    // Two records mean both sentences decode: the one after the first garbage, and the one after
    // the second garbage and its line end.
    recording.decoder->appendData(ioService, garbage + gllSentence + garbage + "\r\n" + gllSentence);
    runScheduled(ioService);
    EXPECT_EQ(recording.records, (std::vector<std::string>{gllRecord, gllRecord}));
}
