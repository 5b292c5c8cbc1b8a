#include "platform/ini_file.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

TEST(IniFile, ParsesSectionsKeysAndIgnoresNoise) {
  TIniFile ini = TIniFile::Parse(
      "orphan=before any section\r\n"
      "  [ Serwer ]  \r\n"
      "; Port=1\n"
      "\n"
      "  Port =  8443  \r\n"
      "no equals sign here\n"
      "Adres=https://host:8443/a=b\r"
      "Puste=\n"
      "[Łódź]\n"
      "Klucz=\"w cudzysłowie\"\n");
  ASSERT_EQ(ini.Sections().size(), 2u);
  const TIniSection& serwer = ini.Sections()[0];
  EXPECT_EQ(serwer.Name, "Serwer");
  ASSERT_EQ(serwer.Keys.size(), 3u);
  EXPECT_EQ(serwer.Keys[0].Name, "Port");
  EXPECT_EQ(serwer.Keys[0].Value, "8443");
  EXPECT_EQ(serwer.Keys[1].Value, "https://host:8443/a=b");
  EXPECT_EQ(serwer.Keys[2].Value, "");
  EXPECT_EQ(ini.ReadString("łÓDŹ", "klucz"), "\"w cudzysłowie\"");
  EXPECT_EQ(ini.ReadString("SERWER", "PORT"), "8443");
  EXPECT_EQ(ini.ReadString("Serwer", "Brak", "domyślnie"), "domyślnie");
  EXPECT_EQ(ini.ReadString("Brak", "Port", "d"), "d");
}

TEST(IniFile, RepeatedSectionsStayApartAndTheFirstWins) {
  TIniFile ini = TIniFile::Parse("[A]\nk=1\nk=2\n[a]\nk=3\nx=4\n");
  ASSERT_EQ(ini.Sections().size(), 2u);
  EXPECT_EQ(ini.ReadString("A", "k"), "1");
  EXPECT_EQ(ini.ReadString("a", "x"), "");
  EXPECT_EQ(ini.Sections()[1].ReadString("x"), "4");
}

TEST(IniFile, WritesCrLfWithAnEmptyLineAfterEachSection) {
  TIniFile ini;
  ini.WriteString("General", "Default", "");
  ini.WriteString("Serwer", "Port", "1");
  ini.WriteString("serwer", "PORT", "2");
  ini.AddSection("General").Keys.push_back({"x", "y"});
  EXPECT_EQ(ini.ToText(),
            "[General]\r\nDefault=\r\n\r\n"
            "[Serwer]\r\nPort=2\r\n\r\n"
            "[General]\r\nx=y\r\n\r\n");
}

}  // namespace
}  // namespace trelvik
