// Placeholder so the game library has a source until its classes land.
namespace Game {}
