/* Preprocessor helpers for expanding interface.def. Plain C: the C header uses them too. */
#ifndef TAVIK_DESCRIPTION_PP_H
#define TAVIK_DESCRIPTION_PP_H

#define TAVIK_ID(...) __VA_ARGS__
#define TAVIK_CAT(a, b) TAVIK_CAT_(a, b)
#define TAVIK_CAT_(a, b) a##b

/* The C type of each kind of value that crosses the boundary. */
#define TAVIK_CT_BOOL int8_t
#define TAVIK_CT_U16 uint16_t
#define TAVIK_CT_U32 uint32_t
#define TAVIK_CT_U64 uint64_t
#define TAVIK_CT_I32 int32_t
#define TAVIK_CT_I64 int64_t
#define TAVIK_CT_F32 float
#define TAVIK_CT_F64 double
#define TAVIK_CT_HANDLE uint64_t
#define TAVIK_CT_BUF CoreBuffer

/* TAVIK_WHEN(TAVIK_SAME(a, b), tokens...) keeps the tokens only when a and b are the same
 * object or callback interface name; used to pick one object's or interface's lines. */
#define TAVIK_SECOND_(a, b, ...) b
#define TAVIK_IS_PROBE_(...) TAVIK_SECOND_(__VA_ARGS__, 0, ~)
#define TAVIK_SAME(a, b) TAVIK_IS_PROBE_(TAVIK_CAT(TAVIK_CAT(TAVIK_SAME_, a), TAVIK_CAT(_, b)))
#define TAVIK_WHEN(cond, ...) TAVIK_CAT(TAVIK_WHEN_, cond)(__VA_ARGS__)
#define TAVIK_WHEN_1(...) __VA_ARGS__
#define TAVIK_WHEN_0(...)

#define TAVIK_SAME_ImeEngine_ImeEngine ~, 1
#define TAVIK_SAME_EmojiHints_EmojiHints ~, 1
#define TAVIK_SAME_JaComposer_JaComposer ~, 1
#define TAVIK_SAME_PredictTable_PredictTable ~, 1
#define TAVIK_SAME_TavikService_TavikService ~, 1
#define TAVIK_SAME_ResponseSink_ResponseSink ~, 1
#define TAVIK_SAME_VoiceSession_VoiceSession ~, 1
#define TAVIK_SAME_T9Composer_T9Composer ~, 1
#define TAVIK_SAME_VoiceSegmenter_VoiceSegmenter ~, 1
#define TAVIK_SAME_HttpTransport_HttpTransport ~, 1
#define TAVIK_SAME_SessionStore_SessionStore ~, 1
#define TAVIK_SAME_TranscriptListener_TranscriptListener ~, 1
#define TAVIK_SAME_VoiceSegmentListener_VoiceSegmentListener ~, 1

/* Parameter sequences. An expansion that needs parameter lists defines P(n, k, t) as (n, k, t),
 * so that TAVIK_ID PARAMS becomes a sequence (n, k, t)(n, k, t)... which these walk (two or
 * three macros taking turns, so that none is nested in itself; the last one left is pasted with
 * _END and vanishes). */
#define TAVIK_SEQ_END(...) TAVIK_SEQ_END_(__VA_ARGS__)
#define TAVIK_SEQ_END_(...) __VA_ARGS__##_END
/* "ctype name," for each: a C parameter list to be followed by the status. */
#define TAVIK_C_PARAMS(...) TAVIK_SEQ_END(TAVIK_CP_A __VA_ARGS__)
#define TAVIK_CP_A(n, k, t) TAVIK_CT_##k n, TAVIK_CP_B
#define TAVIK_CP_B(n, k, t) TAVIK_CT_##k n, TAVIK_CP_A
#define TAVIK_CP_A_END
#define TAVIK_CP_B_END
/* ", name" for each: arguments to be appended to a call. */
#define TAVIK_ARG_NAMES(...) TAVIK_SEQ_END(TAVIK_AN_A __VA_ARGS__)
#define TAVIK_AN_A(n, k, t) , n TAVIK_AN_B
#define TAVIK_AN_B(n, k, t) , n TAVIK_AN_A
#define TAVIK_AN_A_END
#define TAVIK_AN_B_END
/* "TAVIK_PARAM_TYPE(t) name" separated by commas: a C++ parameter list; the includer defines
 * TAVIK_PARAM_TYPE. */
#define TAVIK_CXX_PARAMS(...) TAVIK_SEQ_END(TAVIK_XP_F __VA_ARGS__)
#define TAVIK_XP_F(n, k, t) TAVIK_PARAM_TYPE(t) n TAVIK_XP_A
#define TAVIK_XP_A(n, k, t) , TAVIK_PARAM_TYPE(t) n TAVIK_XP_B
#define TAVIK_XP_B(n, k, t) , TAVIK_PARAM_TYPE(t) n TAVIK_XP_A
#define TAVIK_XP_F_END
#define TAVIK_XP_A_END
#define TAVIK_XP_B_END

#endif
