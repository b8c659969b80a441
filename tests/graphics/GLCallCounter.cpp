/*
 * Counts calls to chosen GL functions in one shared record while still handing each call on to GL.
 * Texture binds pass through a definition in the program itself; the other calls go through
 * pointers in gl that are swapped for wrappers on install and put back on removal. The pointers
 * must be loaded before the install, because it saves what it finds there as the target to forward
 * to.
 */
#include "graphics/GLCallCounter.h"

#include <dlfcn.h>

using namespace Kz;

KzTest::GLCallCounts KzTest::glCalls;

// The engine calls GL 1.1 functions directly; a definition in the program comes before the library's,
// so this one sees every texture bind and hands it on.
extern "C" void glBindTexture(GLenum target, GLuint texture)
{
	typedef void BindTextureProc(GLenum, GLuint);
	// RTLD_NEXT finds the next definition after this one, as a plain lookup could return this
	// function and recurse. The static limits the lookup to the first bind.
	static BindTextureProc *next = reinterpret_cast<BindTextureProc *>(dlsym(RTLD_NEXT, "glBindTexture"));
	KzTest::glCalls.bindTexture++;
	next(target, texture);
}

namespace
{
	// Each use makes its own type and so its own saved pointer. Install and Remove must alternate:
	// a second Install in a row would save Call as the real function, and it would call itself
	// forever.
	#define KZ_COUNTED_ENTRY(name, counter, params, args) \
		struct Counted_##name \
		{ \
			static inline decltype(gl::name) real = nullptr; \
			static void Call params \
			{ \
				KzTest::glCalls.counter++; \
				real args; \
			} \
			static void Install(void) \
			{ \
				real = gl::name; \
				gl::name = &Call; \
			} \
			static void Remove(void) \
			{ \
				gl::name = real; \
			} \
		};

	KZ_COUNTED_ENTRY(glActiveTexture, activeTexture, (GLenum unit), (unit))
	KZ_COUNTED_ENTRY(glBindFramebuffer, bindFramebuffer, (GLenum target, GLuint name), (target, name))
	KZ_COUNTED_ENTRY(glBindBuffer, bindBuffer, (GLenum target, GLuint name), (target, name))
	KZ_COUNTED_ENTRY(glBindProgramARB, bindProgram, (GLenum target, GLuint name), (target, name))
	KZ_COUNTED_ENTRY(glUseProgramObject, useProgramObject, (GLhandleARB program), (program))
	KZ_COUNTED_ENTRY(glUniform4f, uniform4f, (GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w), (location, x, y, z, w))
	KZ_COUNTED_ENTRY(glUniform4fv, uniform4fv, (GLint location, GLsizei count, const GLfloat *v), (location, count, v))
	KZ_COUNTED_ENTRY(glProgramEnvParameter4fARB, programEnvParameter, (GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w), (target, index, x, y, z, w))

	#undef KZ_COUNTED_ENTRY

	template <class... Entries> struct EntryList
	{
		static void Install(void)
		{
			(Entries::Install(), ...);
		}

		static void Remove(void)
		{
			(Entries::Remove(), ...);
		}
	};

	// A wrapper generated above takes effect only if it is listed here.
	typedef EntryList<Counted_glActiveTexture, Counted_glBindFramebuffer, Counted_glBindBuffer, Counted_glBindProgramARB,
		Counted_glUseProgramObject, Counted_glUniform4f, Counted_glUniform4fv, Counted_glProgramEnvParameter4fARB> CountedEntries;
}

void KzTest::InstallGLCallCounter(void)
{
	CountedEntries::Install();
	// Drops the texture binds already counted during start-up.
	ResetGLCallCounts();
}

void KzTest::RemoveGLCallCounter(void)
{
	CountedEntries::Remove();
}

void KzTest::ResetGLCallCounts(void)
{
	glCalls = GLCallCounts();
}
