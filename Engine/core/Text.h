#pragma once

#include "core/Types.h"

// Engine text is 8-bit and NUL-terminated. A maximum length counts characters without the terminator,
// and every function that writes text also writes the terminator, so destinations need maximum + 1 bytes.
namespace Kz
{
	template <int32 len> class String;

	namespace Text
	{
		KZ_EXPORT extern const char hexDigit[16];

		int32 GetTextLength(const char *text);

		// The terminator is never found: a character of 0 or above 255 gives -1.
		int32 FindChar(const char *text, uint32 c);
		int32 FindChar(const char *text, uint32 c, int32 max);

		// Skips characters inside double quotes; a quote after an unescaped backslash does not end them.
		int32 FindUnquotedChar(const char *text, uint32 c);

		int32 CopyText(const char *source, char *dest);
		int32 CopyText(const char *source, char *dest, int32 max);

		void ConvertToLowerCase(char *text);
		void ConvertToUpperCase(char *text);

		bool CompareText(const char *s1, const char *s2);
		bool CompareText(const char *s1, const char *s2, int32 max);
		bool CompareTextCaseless(const char *s1, const char *s2);
		bool CompareTextCaseless(const char *s1, const char *s2, int32 max);

		// The key order of every name-keyed map: letters fold to upper case, so '[' to '`' (and '_')
		// sort after all letters.
		bool CompareTextLessThan(const char *s1, const char *s2);
		bool CompareTextLessThan(const char *s1, const char *s2, int32 max);
		bool CompareTextLessEqual(const char *s1, const char *s2);
		bool CompareTextLessEqual(const char *s1, const char *s2, int32 max);

		bool ContainsText(const char *text, const char *part);

		int32 IntegerToString(int32 num, char *text, int32 max);
		int32 Integer64ToString(int64 num, char *text, int32 max);
		int32 StringToInteger(const char *text);
		int64 StringToInteger64(const char *text);

		int32 FloatToString(float num, char *text, int32 max);
		float StringToFloat(const char *text);

		String<3> IntegerToHexString2(uint32 num);
		String<7> IntegerToHexString4(uint32 num);
		String<15> IntegerToHexString8(uint32 num);
		String<31> Integer64ToHexString16(uint64 num);

		String<4> TypeToString(Type type);
		Type StringToType(const char *text);

		// The length without the extension: the index of the last '.' anywhere in the name.
		int32 GetResourceNameLength(const char *name);
		int32 GetDirectoryPathLength(const char *path);

		// Leading bytes 1-32 and "//" comments up to and including the line break.
		int32 GetWhitespaceLength(const char *text);

		// Each returns the number of source characters consumed.
		int32 ReadIdentifier(const char *text, char *identifier, int32 max);
		int32 ReadString(const char *text, char *string, int32 max);
	}

	// A map key of text in the caseless order of Text::CompareTextLessThan: the order of every
	// name-keyed map. The text is not copied.
	class TextKey
	{
		private:

			const char	*keyText;

		public:

			TextKey(const char *text) : keyText(text)
			{
			}

			const char *GetText(void) const
			{
				return (keyText);
			}

			friend bool operator <(const TextKey& k1, const TextKey& k2)
			{
				return (Text::CompareTextLessThan(k1.keyText, k2.keyText));
			}
	};

	// A fixed buffer of len characters; text that does not fit is cut.
	template <int32 len> class String
	{
		static_assert(len > 0);

		private:

			char	c[len + 1];

		public:

			String()
			{
				c[0] = 0;
			}

			String(const String& s)
			{
				Text::CopyText(s.c, c);
			}

			String(const char *s)
			{
				Text::CopyText(s, c, len);
			}

			explicit String(int32 num)
			{
				Text::IntegerToString(num, c, len);
			}

			// Unsigned values print as unsigned: the 64-bit conversion holds every 32-bit value.
			explicit String(uint32 num)
			{
				Text::Integer64ToString(num, c, len);
			}

			explicit String(int64 num)
			{
				Text::Integer64ToString(num, c, len);
			}

			explicit String(float num)
			{
				Text::FloatToString(num, c, len);
			}

			operator char *(void)
			{
				return (c);
			}

			operator const char *(void) const
			{
				return (c);
			}

			int32 Length(void) const
			{
				return (Text::GetTextLength(c));
			}

			String& operator =(const String& s)
			{
				if (&s != this)
				{
					Text::CopyText(s.c, c);
				}

				return (*this);
			}

			String& operator =(const char *s)
			{
				Text::CopyText(s, c, len);
				return (*this);
			}

			String& operator +=(const char *s)
			{
				int32 length = Length();
				Text::CopyText(s, &c[length], len - length);
				return (*this);
			}

			String& operator +=(char k)
			{
				int32 length = Length();
				if (length < len)
				{
					c[length] = k;
					c[length + 1] = 0;
				}

				return (*this);
			}
	};

	// A text on the main heap that grows as needed. The empty string owns no storage and points at
	// a shared empty text.
	template <> class String<0>
	{
		private:

			int32	length;			// characters + 1
			int32	capacity;		// bytes of the owned block; 0 when nothing is owned
			char	*text;

			static char emptyText[1];

			String(const char *s1, const char *s2);
			String(int64 num, const char *s);

			static char *NewBlock(int32 size);
			static void ReleaseBlock(char *block);

			void Release(void);
			void FitForOverwrite(int32 size, const char *source, int32 count);
			void Grow(int32 size);

		public:

			String();
			String(const String& s);
			String(const char *s);
			String(const char *s, int32 max);
			explicit String(int32 num);
			explicit String(uint32 num);
			explicit String(int64 num);
			explicit String(float num);
			~String();

			operator char *(void)
			{
				return (text);
			}

			operator const char *(void) const
			{
				return (text);
			}

			int32 Length(void) const
			{
				return (length - 1);
			}

			int32 GetCapacity(void) const
			{
				return (capacity);
			}

			String& Clear(void);
			String& Set(const char *s, int32 max);
			String& SetLength(int32 count);
			String& Append(const char *s, int32 count);

			String& operator =(const String& s);
			String& operator =(const char *s);
			String& operator =(int32 num);
			String& operator =(uint32 num);
			String& operator =(int64 num);
			String& operator =(float num);

			String& operator +=(const String& s);
			String& operator +=(const char *s);
			String& operator +=(char k);
			String& operator +=(int32 num);
			String& operator +=(uint32 num);
			String& operator +=(int64 num);

			String operator +(const char *s) const
			{
				return (String(text, s));
			}

			String operator +(int32 num) const
			{
				return (String((int64) num, text));
			}

			String operator +(uint32 num) const
			{
				return (String((int64) num, text));
			}

			String operator +(int64 num) const
			{
				return (String(num, text));
			}
	};
}
