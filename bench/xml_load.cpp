// xml_load: loads one generated 5 MB UTF-8 document with LoadXMLDocumentFromFile and, in the
// same run, with the platform's DOM (MSXML's DOMDocument through COM), and measures the floor no
// load can beat here: reading the file into memory and one pass over its bytes counting "<".
// It prints
//   BENCH xml_load ours=<ms> peer=<ms> ratio=<ours/peer> unit=ms
//   BENCH xml_load_vs_floor ours=<ms> peer=<floor ms> ratio=<ours/floor> unit=ms
// Each side loads the file several times in turn; the median of each side is reported.
#include "KVxmldom.h"

#include <msxml2.h>
#include <ole2.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A document in the shape of the system's skin and language files: nested elements with
// attributes, text with references, comments and the odd CDATA section.
std::string GenerateDocument(size_t minBytes)
{
    std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Skin Name=\"Bench\" Version=\"2\">\r\n";
    for (int i = 0; xml.size() < minBytes; ++i) {
        std::string n = std::to_string(i);
        xml += "  <Item Name=\"Button" + n + "\" Type=\"Button\" Image=\"button" + n + ".png\">\r\n";
        xml += "    <!-- item " + n + " -->\r\n";
        xml += "    <Part Id=\"" + n + "\" Margins=\"4,4,4,4\" FillMode=\"Stretch\">\r\n";
        xml += "      <State Index=\"0\" Rect=\"0,0,20,20\" Color=\"clBtnFace\" Font=\"Tahoma,8\"/>\r\n";
        xml += "      <State Index=\"1\" Rect=\"20,0,20,20\" Color=\"$00FF8000\"/>\r\n";
        xml += "    </Part>\r\n";
        xml += "    <Caption>Caf\xC3\xA9 &amp; bar \xE4\xB8\xAD " + n + "</Caption>\r\n";
        if (i % 16 == 0)
            xml += "    <Script><![CDATA[if (a < b) { run(); }]]></Script>\r\n";
        xml += "  </Item>\r\n";
    }
    xml += "</Skin>\r\n";
    return xml;
}

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double LoadOurs(const WideString& path)
{
    double start = Now();
    IPtr<IXMLDocumentNode> doc = LoadXMLDocumentFromFile(path);
    double elapsed = Now() - start;
    if (!doc || doc->ParseError()->ErrorCode() != 0) {
        std::fprintf(stderr, "xml_load: our load failed\n");
        std::exit(1);
    }
    return elapsed;
}

double LoadPeer(const CLSID& clsid, const WideString& path)
{
    double start = Now();
    IXMLDOMDocument* doc = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, reinterpret_cast<void**>(&doc)))) {
        std::fprintf(stderr, "xml_load: the platform's DOMDocument cannot be created\n");
        std::exit(1);
    }
    doc->put_async(VARIANT_FALSE);
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(path.c_str());
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = doc->load(source, &ok);
    VariantClear(&source);
    doc->Release();
    double elapsed = Now() - start;
    if (FAILED(hr) || ok != VARIANT_TRUE) {
        std::fprintf(stderr, "xml_load: the platform's load failed\n");
        std::exit(1);
    }
    return elapsed;
}

// The floor: the file read into memory, then one pass over its bytes that counts "<".
double ReadAndScan(const WideString& path)
{
    double start = Now();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    std::vector<char> bytes(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    BOOL read = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    size_t opens = static_cast<size_t>(std::count(bytes.begin(), bytes.begin() + got, '<'));
    double elapsed = Now() - start;
    if (!read || got != bytes.size() || opens == 0) {
        std::fprintf(stderr, "xml_load: the file cannot be read\n");
        std::exit(1);
    }
    return elapsed;
}

} // namespace

int main()
{
    CoInitialize(nullptr);
    CLSID clsid;
    const wchar_t* peerName = L"Msxml2.DOMDocument.6.0";
    if (FAILED(CLSIDFromProgID(peerName, &clsid))) {
        peerName = L"Msxml2.DOMDocument.3.0";
        if (FAILED(CLSIDFromProgID(peerName, &clsid))) {
            std::fprintf(stderr, "xml_load: no DOMDocument is registered\n");
            return 1;
        }
    }
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    WideString path = WideString(folder) + L"kv_xml_load_" + IntToStrW(GetCurrentProcessId()) + L".xml";
    std::string xml = GenerateDocument(5 * 1024 * 1024);
    {
        TFileStream file(path, fmCreate);
        file.WriteBuffer(xml.data(), static_cast<Integer>(xml.size()));
    }
    // One load each to warm caches and load the peer's libraries, then alternate.
    LoadOurs(path);
    LoadPeer(clsid, path);
    ReadAndScan(path);
    std::vector<double> ours, peer, floor;
    for (int i = 0; i < 7; ++i) {
        ours.push_back(LoadOurs(path));
        peer.push_back(LoadPeer(clsid, path));
        floor.push_back(ReadAndScan(path));
    }
    DeleteFileW(path.c_str());
    double o = Median(ours), p = Median(peer), f = Median(floor);
    std::printf("# %u bytes; peer %s\n", unsigned(xml.size()), WideToAnsi(peerName).c_str());
    std::printf("BENCH xml_load ours=%.1f peer=%.1f ratio=%.3f unit=ms\n", o, p, o / p);
    std::printf("BENCH xml_load_vs_floor ours=%.1f peer=%.1f ratio=%.3f unit=ms\n", o, f, o / f);
    CoUninitialize();
    return 0;
}
