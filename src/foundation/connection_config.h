// TDbConnectionConfig: the named database connections of one connection
// file, and which of them is the default.
//
// The file belongs to the program whose executable it is named after
// ("Kalvena" owns "Kalvena_Polaczenia.dat") and is shared with other programs
// of the family. It is ini text:
//   [General]            Default=<name of the default connection>
//   [Connection:<name>]  Provider, Server, Port, Database, UserName, Password,
//                        WindowsAuthentication ("1"/"0"), and one
//                        "Option.<name>=<value>" key per provider option.
// It is read plain or as a TFileEncryption envelope (built-in secret) and is
// always written as an envelope, replacing the old file atomically.
//
// Invariants: no two listed connections have names equal without regard to
// letter case; the default name is empty or the name, as listed, of a listed
// connection. Every operation leaves both true.
//
// An instance lives for one read or one edit and is used by one thread at a
// time; nothing is cached between instances.
#pragma once

#include <string>
#include <vector>

#include "foundation/db_connection_params.h"
#include "platform/crypto.h"
#include "platform/error.h"

namespace trelvik {

TRELVIK_DECLARE_ERROR(EDbConnectionConfig, TrelvikError);

class TDbConnectionConfig {
 public:
  // The connection-file name (no folder) of an executable: its base name
  // followed by "_Polaczenia.dat"; the running executable for "".
  static std::string FileNameOf(const std::string& exeFileName);
  // The full path of the program's own connection file: in its data folder
  // when it uses one (a file left beside the executable is copied there
  // once), else beside the executable.
  static std::string DefaultFileName(const std::string& exeFileName);
  // Where a connection file named in settings really lies: for a name
  // "<program>_Polaczenia.dat", the file of that name in the data folder of
  // "<program>.exe" in the same folder when that folder calls for one and the
  // file is there, else the file beside it; else `fileName` unchanged.
  static std::string LocateFile(const std::string& fileName);

  int Count() const { return static_cast<int>(connections_.size()); }
  // A copy of the record at a zero-based index. Raises
  // EArgumentOutOfRangeException outside 0..Count()-1.
  TDbConnectionParams Items(int index) const;
  const std::string& DefaultName() const { return defaultName_; }
  // "" clears the default; any other value must name a listed connection
  // (else EDbConnectionConfig, default unchanged) and the default takes the
  // name as listed.
  void SetDefaultName(const std::string& name);

  void Clear();
  // Index of the connection whose name equals `name` without regard to
  // letter case, else -1.
  int IndexOf(const std::string& name) const;
  // The named connection; false and the empty record when absent.
  bool Find(const std::string& name, TDbConnectionParams& params) const;
  // Find of the default name.
  bool GetDefault(TDbConnectionParams& params) const;
  // Replaces the connection of an equal name in its place (the whole record,
  // name included) or appends it; an empty default becomes its name. Raises
  // EDbConnectionConfig, leaving the list unchanged, for a name that is empty
  // after trimming or holds "[", "]" or a line break, and for any field that
  // holds a line break (it would break the file's lines).
  void AddOrUpdate(const TDbConnectionParams& params);
  // Removes the named connection (nothing when absent); when it was the
  // default, the first remaining connection becomes the default.
  void Delete(const std::string& name);
  // Replaces `list` with the connection names in list order.
  void GetNames(std::vector<std::string>& list) const;

  // Replaces the whole content with the file's. A missing file is an empty
  // configuration. A file that begins with the envelope's magic, or that
  // holds a zero byte without being UTF-16 text, is opened as an envelope.
  // Raises EFileEncryption for an envelope that does not open and EFileError
  // for a file that cannot be read; the object is then empty, never partly
  // loaded.
  void LoadFromFile(const std::string& fileName);
  // LoadFromFile of content already read: the same rules and errors.
  void LoadFromBytes(TByteView content);
  // The content SaveToFile writes: the ini text sealed in an envelope.
  TBytes ToBytes() const;
  // Writes the whole content as an envelope through "<file>.tmp", creating
  // missing folders. Raises EDbConnectionConfig when a folder cannot be
  // created or the temporary file cannot replace the target (the target
  // stays as it was and no ".tmp" is left), EFileError when the temporary
  // file cannot be written.
  void SaveToFile(const std::string& fileName) const;

 private:
  std::string ToIniText() const;
  void LoadFromIniText(const std::string& text);

  std::vector<TDbConnectionParams> connections_;
  std::string defaultName_;
};

}  // namespace trelvik
