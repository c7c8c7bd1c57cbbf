// Exceptions of the document model, the DOM error texts and the XML error table.
#include "KVxmldom.h"

#include <cstdlib>

// Turns error numbers into exceptions with readable text. An EXMLException carries two of them: a
// DOM code, whose values 0 to 10 line up with this array, and an XML code, which picks a row of
// the table below. The XML code and its arguments shape the message, while the DOM code is just
// stored on the exception. TableMessage makes the finished text while the exception is being
// constructed. XMLNotImplemented takes a separate path and ends in an assertion failure. The XML
// table is read by position, so the order of its rows matters as much as their wording.
const char* const DOMErrorTexts[11] = {
    "",
    "Index or size is negative, or greater than the allowed value",
    "The specified range of text does not fit into a WideString",
    "Any node is inserted somewhere it doesn't belong",
    "A node is used in a different document than the one that created it (that doesn't support it)",
    "An invalid character is specified, such as in a name",
    "Data is specified for a node which does not support data",
    "An attempt is made to modify an object where modifications are not allowed",
    "An attempt was made to reference a node in a context where it does not exist",
    "The implementation does not support the type of object requested",
    "An attempt is made to add an attribute that is already inuse elsewhere",
};

// TableMessage uses the XML code as the array index, so the row for code N has to stay at position
// N; the number stored in the row is not compared. A new row also means raising the size here and
// the bound of 130 in TableMessage. The arguments of a raise have to fit the %s places in number
// and order: code 67 takes the end tag first and the start tag second. Row 0 is a bare %s, so code
// 0 with one string shows that string as it is, which is how CheckInsertion reports "Invalid
// node".
const TErrorInfo XMLErrorTable[131] = {
    {0, "%s"},
    {1, "The value passed in to formatIndex needs to be greater than zero."},
    {2, "Invalid format string."},
    {3, "System error: %s."},
    {4, "Missing equals sign between attribute and attribute value."},
    {5, "Expected token %s found %s."},
    {6, "Unexpected token %s."},
    {7, "A string literal was expected, but no opening quote character was found."},
    {8, "Incorrect syntax was used in a comment."},
    {9, "A name started with an invalid character."},
    {10, "A name contained an invalid character."},
    {11, "The character \"<\" cannot be used in an attribute value."},
    {12, "Invalid syntax for an xml declaration."},
    {13, "An invalid character was found in text content."},
    {14, "Required white space was missing."},
    {15, "The character \">\" was expected."},
    {16, "Invalid character found in DTD."},
    {17, "An invalid character was found inside a DTD declaration."},
    {18, "A semi colon character was expected."},
    {19, "An invalid character was found inside an entity reference."},
    {20, "Unbalanced parentheses."},
    {21, "An opening \"[\" character was expected."},
    {22, "Invalid syntax in a conditional section."},
    {23, "Internal error: %s"},
    {24, "Whitespace is not allowed at this location."},
    {25, "End of file reached in invalid state for current encoding."},
    {26, "Mixed content model cannot contain this character."},
    {27, "Mixed content model must be defined as zero or more(\"*\")."},
    {28, "Invalid character in content model."},
    {29, "Missing parenthesis."},
    {30, "Invalid character found in ATTLIST enumeration."},
    {31, "Invalid syntax in processing instruction declaration."},
    {32, "A single or double closing quote character (' or \") is missing."},
    {33, "Multiple colons are not allowed in a name."},
    {34, "Invalid character for decimal digit."},
    {35, "Invalid character for hexadecimal digit."},
    {36, "Invalid Unicode character value for this platform."},
    {37, "Expecting white space or \"?\"."},
    {38, "The parser is suspended."},
    {39, "The parser is stopped."},
    {40, "End tag was not expected at this location."},
    {41, "The following tags were not closed: %s."},
    {42, "Duplicate attribute."},
    {43, "Only one top level element is allowed in an XML document."},
    {44, "Invalid character at the top level of the document."},
    {45, "Invalid XML declaration."},
    {46, "XML document must have a top level element."},
    {47, "Unexpected end of file."},
    {48, "Parameter entities cannot be used inside markup declarations in an internal subset."},
    {49, "The replacement text for a parameter entity must be properly nested with parenthesized groups."},
    {50, "The literal string \"]]>\" is not allowed in element content."},
    {51, "Processing instruction was not closed."},
    {52, "Element was not closed."},
    {53, "End element was missing the character \">\"."},
    {54, "A string literal was not closed."},
    {55, "A comment was not closed."},
    {56, "A declaration was not closed."},
    {57, "A markup declaration was not closed."},
    {58, "A CDATA section was not closed."},
    {59, "Declaration has an invalid name."},
    {60, "External ID is invalid."},
    {61, "An XML element is not allowed inside a DTD."},
    {62, "The namespace prefix is not allowed to start with the reserved string \"xml\"."},
    {63, "The version attribute is required at this location."},
    {64, "The encoding attribute is required at this location."},
    {65, "At least one name is required at this location."},
    {66, "The specified attribute was not expected at this location. The attribute may be case-sensitive."},
    {67, "End tag %s does not match the start tag %s."},
    {68, "System does not support the specified encoding."},
    {69, "Switch from current encoding to specified encoding not supported."},
    {70, "NDATA keyword is missing."},
    {71, "Content model is invalid."},
    {72, "Invalid type defined in ATTLIST."},
    {73, "XML space attribute has invalid value. Must specify \"default\" or \"preserve\"."},
    {74, "Multiple names found in attribute value when only one was expected."},
    {75, "Invalid ATTDEF declaration. Expected #REQUIRED, #IMPLIED, or #FIXED."},
    {76, "The name \"xml\" is reserved and must be lowercase."},
    {77, "Conditional sections are not allowed in an internal subset."},
    {78, "CDATA is not allowed in a DTD."},
    {79, "The standalone attribute must have the value \"yes\" or \"no\"."},
    {80, "The standalone attribute cannot be used in external entities."},
    {81, "Cannot have a DOCTYPE declaration in a DTD."},
    {82, "Reference to an undefined entity."},
    {83, "Entity reference is resolved to an invalid name character."},
    {84, "Cannot have a DOCTYPE declaration outside of a prolog."},
    {85, "Invalid version number."},
    {86, "Cannot have a DTD declaration outside of a DTD."},
    {87, "Cannot have multiple DOCTYPE declarations."},
    {88, "Error processing resource %s."},
    {89, "This operation can not be performed with a Node of type %s."},
    {90, "Error opening input file: '%s'."},
    {91, "Reference to undefined entity %s."},
    {92, "Entity %s contains an infinite entity reference loop."},
    {93, "Cannot use the NDATA keyword in a parameter entity declaration."},
    {94, "Cannot use a general parsed entity '%s' as the value for attribute '%s'."},
    {95, "Cannot use unparsed entity %s in an entity reference."},
    {96, "Cannot reference an external general parsed entity %s in an attribute value."},
    {97, "XML parser stopped by user."},
    {98, "Error while parsing entity %s. %s."},
    {99, "Parameter entity must be defined before it is used."},
    {100, "The same name must not appear more than once in a single mixed-content declaration: %s."},
    {101, "Entity, EntityRef, PI, Notation names, or NMToken cannot contain a colon."},
    {102, "The element %s is used but not declared in the DTD/Schema."},
    {103, "The attribute %s references the ID %s, which is not defined anywhere in the document."},
    {104, "Error in the default attribute value defined in DTD/Schema."},
    {105, "Reserved namespace \"%s\" cannot be redeclared."},
    {106, "Element cannot be empty according to the DTD/Schema."},
    {107, "Element content is incomplete according to the DTD/Schema."},
    {108, "The name of the top-most element must match the name of the DOCTYPE declaration."},
    {109, "Element content is invalid according to the DTD/Schema."},
    {110, "The attribute %s on this element is not defined in the DTD/Schema."},
    {111, "Attribute %s has a value which does not match the fixed value defined in the DTD/Schema."},
    {112, "Attribute %s has an invalid value according to the DTD/Schema."},
    {113, "Text is not allowed in this element according to the DTD/Schema."},
    {114, "An attribute declaration cannot contain multiple fixed values: \"%s\"."},
    {115, "The notation %s is already declared."},
    {116, "The element %s is already declared."},
    {117, "Reference to undeclared element: %s."},
    {118, "Reference to undeclared namespace prefix: %s."},
    {119, "Attribute %s must be a #FIXED attribute."},
    {120, "Unknown error: %s."},
    {121, "Required attribute %s is missing."},
    {122, "Declaration %s contains a reference to undefined notation %s."},
    {123, "Cannot define multiple ID attributes on the same element."},
    {124, "An attribute of type ID must have a declared default of #IMPLIED or #REQUIRED."},
    {125, "The language ID %s is invalid."},
    {126, "The public ID %s is invalid."},
    {127, "Expecting: %s."},
    {128, "Only a default namespace can have an empty URI."},
    {129, "Could not load %s."},
    {130, "Unable to save character to %s encoding."}
};

namespace {

// Runs from the initialiser of EXMLException, while an error is already being raised, so a row
// that lacks arguments must not replace the intended exception with a formatting one. Code 129
// with the argument "a.xml" gives "Could not load a.xml."
AnsiString TableMessage(const std::vector<TVarRec>& args, Integer xmlCode)
{
    // The table has 131 rows, so 130 is the last valid index and the test has to come before the
    // array is touched. Code 131 gives "Unknown error: 131." and code -1 gives "Unknown error:
    // -1."
    if (xmlCode < 0 || xmlCode > 130)
        return Format("Unknown error: %d.", xmlCode);
    // Just EConvertError leads to the fallback; other exceptions go on to the caller. Row 5 with a
    // single argument then reads "Expected token %s found %s." with its marks still in place.
    try {
        // Rows without a %s, such as 42, need no arguments, so an empty vector is fine for them.
        return FormatArgs(XMLErrorTable[xmlCode].Message, args);
    } catch (const EConvertError&) {
        // Too few arguments for the row: the row as it stands still says what failed.
        return XMLErrorTable[xmlCode].Message;
    }
}

} // namespace

// The base class is initialised first, so the message is complete before the two codes are stored.
// The arguments are read during construction and not kept, so a handler that has to tell errors
// apart should look at the codes and not take the text to pieces.
EXMLException::EXMLException(Integer domCode, const std::vector<TVarRec>& args, Integer xmlCode)
    : Exception(TableMessage(args, xmlCode)), FDOMCode(domCode), FXMLCode(xmlCode)
{
}

// Uses a ready message in place of a table row. It does not return, and callers build on that: the
// Notation case of CopyNode has no break after this call.
void RaiseXMLError(const AnsiString& message) { throw EXMLException(message); }

// Reports an operation the node model does not provide; for SplitText the text is "NYI -
// SplitText". It does not return, which is why methods with a result type, such as SubstringData,
// can consist of this call alone, and why the document type case in CopyNode does not run on into
// the case after it.
void XMLNotImplemented(const char* operation)
{
    // The file and line given here are those of this function, not of its caller, so the operation
    // name is the part that tells which method was called.
    AssertFailed(AnsiString("NYI - ") + operation, __FILE__, __LINE__);
    // Ends the function whatever AssertFailed does, so no path leads back to a caller that has no
    // value to return.
    throw EAssertionFailed(AnsiString("NYI - ") + operation);
}
